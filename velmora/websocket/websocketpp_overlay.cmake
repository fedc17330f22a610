# websocketpp 0.8.2 (libwebsocketpp-dev) does not compile as C++20 with g++ 12: endpoint.hpp
# names its destructor with a template-id. At configure time this writes a corrected copy of
# that header into the build tree, in a folder searched before the system's, so every other
# websocketpp header still comes from the package and nothing of it is kept in the repository.
#
# velmora_websocketpp_overlay(<target>): puts the overlay before the system headers of <target>
# and of what links it.
function(velmora_websocketpp_overlay target)
  find_path(WEBSOCKETPP_ROOT websocketpp/endpoint.hpp REQUIRED)
  set(overlay ${CMAKE_CURRENT_BINARY_DIR}/websocketpp_overlay)
  file(READ ${WEBSOCKETPP_ROOT}/websocketpp/endpoint.hpp text)
  string(REPLACE "~endpoint<connection,config>()" "~endpoint()" patched "${text}")
  if(patched STREQUAL text AND NOT text MATCHES "~endpoint\\(\\)")
    message(FATAL_ERROR "websocketpp/endpoint.hpp has an unexpected form; check the overlay")
  endif()
  # Written through a copy so that an unchanged header keeps its time stamp (no rebuild).
  file(WRITE ${overlay}/endpoint.hpp.new "${patched}")
  configure_file(${overlay}/endpoint.hpp.new ${overlay}/websocketpp/endpoint.hpp COPYONLY)
  target_include_directories(${target} SYSTEM BEFORE PUBLIC ${overlay})
  # The C++11 standard library in place of Boost.
  target_compile_definitions(${target} PUBLIC _WEBSOCKETPP_CPP11_STRICT_)
endfunction()
