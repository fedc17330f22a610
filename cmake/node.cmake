# The Node.js that builds and tests the page, as scripts/node-path chooses it: the system's when it
# is new enough, else the pinned one that scripts/bootstrap installs into scripts/node/.
# Sets PARVELA_NODE, PARVELA_NPM and PARVELA_NODE_ENV, a command prefix (cmake -E env) that puts the
# chosen Node.js first on PATH, where npm and the packages' scripts look for "node", and keeps npm
# from asking the registry for updates.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/node-path
                OUTPUT_VARIABLE node_folder OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(PARVELA_NODE_ENV ${CMAKE_COMMAND} -E env)
if(node_folder)
  set(node_search PATHS ${node_folder} NO_DEFAULT_PATH)
  list(APPEND PARVELA_NODE_ENV --modify PATH=path_list_prepend:${node_folder})
endif()
# npm asks the registry for a newer npm on every run whose HOME holds no record of a recent check,
# which is every test run (a fresh HOME each time).
list(APPEND PARVELA_NODE_ENV npm_config_update_notifier=false)
# Not cached: the choice follows the system's Node.js and scripts/bootstrap at every configure
# (earlier build folders cached the system's).
unset(PARVELA_NODE CACHE)
unset(PARVELA_NPM CACHE)
find_program(PARVELA_NODE node ${node_search} NO_CACHE)
find_program(PARVELA_NPM npm ${node_search} NO_CACHE)
if(NOT PARVELA_NODE OR NOT PARVELA_NPM)
  message(FATAL_ERROR "The page needs Node.js >= 20.19 with npm. The system's is missing or older, "
                      "and the pinned one is not installed in ${node_folder}: run scripts/bootstrap "
                      "(or configure with -DPARVELA_BUILD_UI=OFF).")
endif()
if(node_folder)
  message(STATUS "Node.js for the page: the pinned one in ${node_folder}")
endif()
