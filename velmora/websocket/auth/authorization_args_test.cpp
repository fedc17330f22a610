/*
 * Checks PKCE values and the page query against known texts, lengths and alphabets. The query
 * tests pass the map through util::ToQueryParams to see the final text, and the last test shows
 * that a copied pair shares nothing with its source. Random values are judged by shape and by
 * inequality, since their content cannot be predicted.
 */
#include "websocket/auth/authorization_args.h"

#include <gtest/gtest.h>

#include "common/string_utils.h"

namespace discord::auth {
namespace {

// An empty text passes as well, so the callers check the length separately.
bool IsUrlSafeBase64(const std::string& text) {
  return text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(AuthorizationArgsTest, ChallengeIsTheUrlSafeDigestOfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  const AuthorizationCodeChallenge known =
      S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(known.method, 0);
  EXPECT_EQ(known.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  const AuthorizationCodeVerifier first = CreateAuthorizationCodeVerifier();
  const AuthorizationCodeVerifier second = CreateAuthorizationCodeVerifier();
  for (const AuthorizationCodeVerifier* pair : {&first, &second}) {
    EXPECT_EQ(pair->Verifier().size(), 86u);
    EXPECT_EQ(pair->Challenge().challenge.size(), 43u);
    EXPECT_TRUE(IsUrlSafeBase64(pair->Verifier())) << pair->Verifier();
    EXPECT_TRUE(IsUrlSafeBase64(pair->Challenge().challenge)) << pair->Challenge().challenge;
    EXPECT_EQ(pair->Challenge().method, 0);
    // Recomputing from the 86 characters ties each challenge to the verifier text it was issued
    // with.
    EXPECT_EQ(pair->Challenge().challenge, S256Challenge(pair->Verifier()).challenge);
  }
  EXPECT_NE(first.Verifier(), second.Verifier());
}

TEST(AuthorizationArgsTest, PageQueryCarriesTheSetArguments) {
  AuthorizationArgs args;
  args.clientId = 1234567890123;
  args.scopes = "openid sdk.social_layer";
  args.state = "my-state";
  args.nonce = "n 1";
  args.integrationType = 1;
  args.codeChallenge = AuthorizationCodeChallenge{0, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"};
  // Starts out filled, to show that the earlier state is replaced.
  std::string state = "earlier";
  const auto query = GenerateQueryArgs(args, state);
  EXPECT_EQ(state, "my-state");
  // std::map sorts the names, so the order is fixed whatever the order of insertion; blanks become
  // %20, as in "n 1" to n%201.
  EXPECT_EQ(util::ToQueryParams(query),
            "client_id=1234567890123&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_method=S256&integration_type=1&nonce=n%201&response_type=code"
            "&scope=openid%20sdk.social_layer&state=my-state");
}

TEST(AuthorizationArgsTest, EmptyValuesStayOutOfThePageQuery) {
  AuthorizationArgs args;  // client id 0, empty scopes
  args.state = "";         // present but empty: a random state instead
  // Neither type 2 nor method 1 below has a text, so both give entries that are present in the map
  // but empty.
  args.integrationType = 2;
  args.codeChallenge = AuthorizationCodeChallenge{1, "abc"};
  std::string state;
  const auto query = GenerateQueryArgs(args, state);
  EXPECT_EQ(state.size(), 86u);
  EXPECT_EQ(query.at("state"), state);
  EXPECT_EQ(query.at("integration_type"), "");
  EXPECT_EQ(query.at("code_method"), "");
  // The client id stays because "0" is a text, while the empty scope drops out. The state needs no
  // escaping in its URL-safe alphabet.
  EXPECT_EQ(util::ToQueryParams(query),
            "client_id=0&code_challenge=abc&response_type=code&state=" + state);

  // Every call draws a new state when the arguments carry none.
  std::string next;
  // An absent state takes the same branch as the empty one above.
  GenerateQueryArgs(AuthorizationArgs{}, next);
  EXPECT_EQ(next.size(), 86u);
  EXPECT_NE(next, state);
}

TEST(AuthorizationArgsTest, VerifierCopiesAreIndependent) {
  AuthorizationCodeVerifier original({0, "challenge"}, "secret");
  AuthorizationCodeVerifier copy = original;
  copy.SetVerifier("other");
  copy.SetChallenge({1, "changed"});
  EXPECT_EQ(original.Verifier(), "secret");
  EXPECT_EQ(original.Challenge().challenge, "challenge");
  // Assignment replaces both halves of the pair, wiping the old "secret" on the way.
  original = copy;
  EXPECT_EQ(original.Verifier(), "other");
  EXPECT_EQ(original.Challenge().method, 1);
}

}  // namespace
}  // namespace discord::auth
