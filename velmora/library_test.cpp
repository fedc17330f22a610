// What libvelmora.so shows the programs that load it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs `command` through the shell and returns its standard output; error output is not captured.
// If the pipe cannot be opened the result is empty and no failure is recorded here, so callers
// need a check that an empty listing cannot pass.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  size_t read = 0;
  // The buffer is not terminated, so the count from fread decides how much is appended. With 5000
  // bytes of output the reads give 4096, then 904, then 0, which ends the loop.
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, read);
  }
  // The status of a pipeline is that of its last command, so with `| grep` a search that matches
  // nothing also fails here. EXPECT is used because gtest's ASSERT macros cannot appear in a
  // function that returns a value.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// The exported interface as built so far; it grows with the Discord_ functions.
const std::set<std::string> kExportedInterface = {
    "Discord_Alloc",
    "Discord_AuthorizationArgs_ClientId",
    "Discord_AuthorizationArgs_Clone",
    "Discord_AuthorizationArgs_CodeChallenge",
    "Discord_AuthorizationArgs_CustomSchemeParam",
    "Discord_AuthorizationArgs_Drop",
    "Discord_AuthorizationArgs_Init",
    "Discord_AuthorizationArgs_IntegrationType",
    "Discord_AuthorizationArgs_Nonce",
    "Discord_AuthorizationArgs_Scopes",
    "Discord_AuthorizationArgs_SetClientId",
    "Discord_AuthorizationArgs_SetCodeChallenge",
    "Discord_AuthorizationArgs_SetCustomSchemeParam",
    "Discord_AuthorizationArgs_SetIntegrationType",
    "Discord_AuthorizationArgs_SetNonce",
    "Discord_AuthorizationArgs_SetScopes",
    "Discord_AuthorizationArgs_SetState",
    "Discord_AuthorizationArgs_State",
    "Discord_AuthorizationCodeChallenge_Challenge",
    "Discord_AuthorizationCodeChallenge_Clone",
    "Discord_AuthorizationCodeChallenge_Drop",
    "Discord_AuthorizationCodeChallenge_Init",
    "Discord_AuthorizationCodeChallenge_Method",
    "Discord_AuthorizationCodeChallenge_SetChallenge",
    "Discord_AuthorizationCodeChallenge_SetMethod",
    "Discord_AuthorizationCodeVerifier_Challenge",
    "Discord_AuthorizationCodeVerifier_Clone",
    "Discord_AuthorizationCodeVerifier_Drop",
    "Discord_AuthorizationCodeVerifier_SetChallenge",
    "Discord_AuthorizationCodeVerifier_SetVerifier",
    "Discord_AuthorizationCodeVerifier_Verifier",
    "Discord_ClientResult_Clone",
    "Discord_ClientResult_Drop",
    "Discord_ClientResult_Error",
    "Discord_ClientResult_ErrorCode",
    "Discord_ClientResult_ResponseBody",
    "Discord_ClientResult_RetryAfter",
    "Discord_ClientResult_Retryable",
    "Discord_ClientResult_SetError",
    "Discord_ClientResult_SetErrorCode",
    "Discord_ClientResult_SetResponseBody",
    "Discord_ClientResult_SetRetryAfter",
    "Discord_ClientResult_SetRetryable",
    "Discord_ClientResult_SetStatus",
    "Discord_ClientResult_SetSuccessful",
    "Discord_ClientResult_SetType",
    "Discord_ClientResult_Status",
    "Discord_ClientResult_Successful",
    "Discord_ClientResult_ToString",
    "Discord_ClientResult_Type",
    "Discord_Client_AbortAuthorize",
    "Discord_Client_Authorize",
    "Discord_Client_Connect",
    "Discord_Client_CreateAuthorizationCodeVerifier",
    "Discord_Client_Disconnect",
    "Discord_Client_Drop",
    "Discord_Client_GetCurrentUserV2",
    "Discord_Client_GetDefaultCommunicationScopes",
    "Discord_Client_GetRelationships",
    "Discord_Client_GetToken",
    "Discord_Client_Init",
    "Discord_Client_OpenConnectedGamesSettingsInDiscord",
    "Discord_Client_OpenMessageInDiscord",
    "Discord_Client_RefreshToken",
    "Discord_Client_RevokeToken",
    "Discord_Client_SendUserMessage",
    "Discord_Client_SetApplicationId",
    "Discord_Client_SetRelationshipCreatedCallback",
    "Discord_Client_SetRelationshipDeletedCallback",
    "Discord_Client_SetRelationshipGroupsUpdatedCallback",
    "Discord_Client_SetStatusChangedCallback",
    "Discord_Client_SetTokenExpirationCallback",
    "Discord_Client_SetUserUpdatedCallback",
    "Discord_Client_UpdateToken",
    "Discord_Free",
    "Discord_RelationshipHandle_Clone",
    "Discord_RelationshipHandle_DiscordRelationshipType",
    "Discord_RelationshipHandle_Drop",
    "Discord_RelationshipHandle_GameRelationshipType",
    "Discord_RelationshipHandle_Id",
    "Discord_RelationshipHandle_IsSpamRequest",
    "Discord_RelationshipHandle_User",
    "Discord_ResetCallbacks",
    "Discord_RunCallbacks",
    "Discord_SetFreeThreaded",
    "Discord_UserHandle_Avatar",
    "Discord_UserHandle_AvatarTypeToString",
    "Discord_UserHandle_AvatarUrl",
    "Discord_UserHandle_Clone",
    "Discord_UserHandle_DisplayName",
    "Discord_UserHandle_Drop",
    "Discord_UserHandle_GlobalName",
    "Discord_UserHandle_Id",
    "Discord_UserHandle_IsProvisional",
    "Discord_UserHandle_Relationship",
    "Discord_UserHandle_Status",
    "Discord_UserHandle_Username",
};

// Compares the library's dynamic symbols with the list above in both directions: a missing
// function fails as much as an extra one. Adding or removing an exported function means changing
// the list as well.
TEST(LibraryTest, ExportsOnlyTheDiscordInterface) {
  // -D reads the dynamic symbol table, the one that loading programs see, and --defined-only
  // leaves out symbols the library imports. The single quotes keep a path with spaces in one
  // argument.
  const std::string listing =
      RunCommand(std::string("nm -D --defined-only '") + VELMORA_SHARED_LIBRARY + "'");
  std::set<std::string> exported;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // The name is the last column: "0000000000001139 T Discord_Alloc" has its last space at index
    // 18, so the name starts at 19. On a line without spaces npos + 1 wraps to 0 and the whole
    // line is taken.
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    // A stray symbol does not stop the loop, so one run names every offender.
    EXPECT_TRUE(name.starts_with("Discord_")) << "exported: " << line;
    exported.insert(name);
  }
  EXPECT_EQ(exported, kExportedInterface);
}

// The dynamic loader is listed by optimised builds, which reach thread-local storage through it.
TEST(LibraryTest, NeedsOnlySystemLibraries) {
  // Each NEEDED entry names a library the loader must find at start. Only direct dependencies are
  // listed, not what those libraries need in turn.
  const std::string listing =
      RunCommand(std::string("objdump -p '") + VELMORA_SHARED_LIBRARY + "' | grep NEEDED");
  std::istringstream lines(listing);
  std::string line;
  int needed = 0;
  while (std::getline(lines, line)) {
    ++needed;
    // MatchesRegex must cover the whole line, so the leading blanks are part of the pattern. "
    // NEEDED  libuv.so.1" passes as lib, uv, .so. and 1. "libcurl.so.4" fails, because after the
    // alternative "c" the pattern wants ".so". A name without a version number fails too.
    EXPECT_THAT(
        line,
        ::testing::MatchesRegex(
            R"(\s*NEEDED\s+(lib(jsoncpp|uv|pcre2-8|sodium|ssl|crypto|http_parser|stdc\+\+|m|gcc_s|c|asan|ubsan)|ld-linux-[a-z0-9_-]+)\.so\.[0-9.]+)"))
        << "unexpected dependency";
  }
  // With no lines the loop would check nothing and the test would pass, so at least one dependency
  // must have been seen.
  EXPECT_GT(needed, 0);
}

}  // namespace
