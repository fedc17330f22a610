// The value records as a caller sees them through the exported accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/client_result.h"
#include "public/cvelmora.h"

namespace {

// Borrows the literal's bytes without copying them. The const_cast is there because the record's
// pointer is not const; the setters just read through it. Such a record must not be passed to
// Discord_Free, as its memory did not come from malloc.
Discord_String In(const char* text) {
  return Discord_String{reinterpret_cast<uint8_t*>(const_cast<char*>(text)), strlen(text)};
}

// Takes an out text over: its bytes, then the buffer released.
std::string Take(Discord_String text) {
  EXPECT_NE(text.ptr, nullptr) << "even an empty text comes with a buffer to free";
  std::string copy(reinterpret_cast<char*>(text.ptr), text.size);
  Discord_Free(text.ptr);
  return copy;
}

// Checks how the failure text is put together, then that a clone keeps the values it had when it
// was made.
TEST(CvelmoraValuesTest, ResultAccessorsAndItsIndependentClone) {
  Discord_ClientResult result{new discord::ClientResult()};
  Discord_String text{};
  Discord_ClientResult_SetSuccessful(&result, true);
  Discord_ClientResult_ToString(&result, &text);
  // A successful result turns into an empty text, which still brings a buffer for Take to free.
  EXPECT_EQ(Take(text), "");

  Discord_ClientResult_SetSuccessful(&result, false);
  Discord_ClientResult_SetType(&result, 2);
  Discord_ClientResult_SetStatus(&result, 500);
  // No error text is set at this point, so the body fills the Error part of the string below.
  Discord_ClientResult_SetResponseBody(&result, In("oops"));
  Discord_ClientResult_SetRetryAfter(&result, 1.5f);
  Discord_ClientResult_ToString(&result, &text);
  EXPECT_EQ(Take(text),
            "ErrorType: 2 HttpStatusCode: 500 Error: oops RetryAfter: 1.500000 seconds");

  Discord_ClientResult copy{};
  // Cloned after type, status and retry delay were set but before error, error code and retryable.
  // The first three must therefore appear in the copy, and the later changes must not.
  Discord_ClientResult_Clone(&copy, &result);
  Discord_ClientResult_SetError(&result, In("changed"));
  Discord_ClientResult_SetErrorCode(&result, 50007);
  Discord_ClientResult_SetRetryable(&result, true);
  Discord_ClientResult_Error(&copy, &text);
  EXPECT_EQ(Take(text), "");
  EXPECT_EQ(Discord_ClientResult_ErrorCode(&copy), 0);
  EXPECT_FALSE(Discord_ClientResult_Retryable(&copy));
  EXPECT_EQ(Discord_ClientResult_Type(&copy), 2);
  EXPECT_EQ(Discord_ClientResult_Status(&copy), 500);
  EXPECT_FLOAT_EQ(Discord_ClientResult_RetryAfter(&copy), 1.5f);
  Discord_ClientResult_Error(&result, &text);
  EXPECT_EQ(Take(text), "changed");
  EXPECT_TRUE(Discord_ClientResult_Retryable(&result));

  Discord_ClientResult_Drop(&copy);
  Discord_ClientResult_Drop(&result);
  // Dropping a handle that holds null must be harmless, since delete ignores null.
  Discord_ClientResult none{nullptr};
  Discord_ClientResult_Drop(&none);
}

// Follows the optional fields through absent, set and cleared, and checks who owns the challenge
// objects passed in and out.
TEST(CvelmoraValuesTest, OptionalArgumentsAreSetCopiedAndCleared) {
  Discord_AuthorizationArgs args{};
  Discord_AuthorizationArgs_Init(&args);
  EXPECT_EQ(Discord_AuthorizationArgs_ClientId(&args), 0u);
  Discord_String text{};
  Discord_AuthorizationArgs_Scopes(&args, &text);
  EXPECT_EQ(Take(text), "");

  // Absent: the getter answers false and leaves its out record alone.
  Discord_String untouched{reinterpret_cast<uint8_t*>(&args), 99};
  EXPECT_FALSE(Discord_AuthorizationArgs_State(&args, &untouched));
  EXPECT_EQ(untouched.size, 99u);

  // An empty text is a value in its own right; just a null pointer makes the state absent again.
  Discord_String empty = In("");
  Discord_AuthorizationArgs_SetState(&args, &empty);  // present and empty
  ASSERT_TRUE(Discord_AuthorizationArgs_State(&args, &text));
  EXPECT_EQ(Take(text), "");
  Discord_AuthorizationArgs_SetState(&args, nullptr);
  EXPECT_FALSE(Discord_AuthorizationArgs_State(&args, &untouched));

  // 257 is 256 + 1, so after the cast to eight bits 1 is stored.
  int32_t type = 257;
  Discord_AuthorizationArgs_SetIntegrationType(&args, &type);
  // Clears the variable so that the 1 expected below can come from nowhere but the getter.
  type = 0;
  ASSERT_TRUE(Discord_AuthorizationArgs_IntegrationType(&args, &type));
  EXPECT_EQ(type, 1);
  Discord_AuthorizationArgs_SetIntegrationType(&args, nullptr);
  EXPECT_FALSE(Discord_AuthorizationArgs_IntegrationType(&args, &type));

  Discord_AuthorizationCodeChallenge challenge{};
  Discord_AuthorizationCodeChallenge_Init(&challenge);
  Discord_AuthorizationCodeChallenge_SetChallenge(&challenge, In("abc"));
  Discord_AuthorizationArgs_SetCodeChallenge(&args, &challenge);
  Discord_AuthorizationCodeChallenge_Drop(&challenge);  // the arguments hold their own copy

  Discord_AuthorizationArgs clone{};
  Discord_AuthorizationArgs_Clone(&clone, &args);
  Discord_AuthorizationCodeChallenge other{};
  Discord_AuthorizationCodeChallenge_Init(&other);
  Discord_AuthorizationCodeChallenge_SetMethod(&other, 1);
  // Replaces the challenge in the clone. The original must still report method 0 and the text abc.
  Discord_AuthorizationArgs_SetCodeChallenge(&clone, &other);
  Discord_AuthorizationCodeChallenge_Drop(&other);

  Discord_AuthorizationCodeChallenge got{};
  ASSERT_TRUE(Discord_AuthorizationArgs_CodeChallenge(&args, &got));
  // The method was not set on the first challenge, so this is the default.
  EXPECT_EQ(Discord_AuthorizationCodeChallenge_Method(&got), 0);
  Discord_AuthorizationCodeChallenge_Challenge(&got, &text);
  EXPECT_EQ(Take(text), "abc");
  Discord_AuthorizationCodeChallenge_Drop(&got);
  ASSERT_TRUE(Discord_AuthorizationArgs_CodeChallenge(&clone, &got));
  EXPECT_EQ(Discord_AuthorizationCodeChallenge_Method(&got), 1);
  Discord_AuthorizationCodeChallenge_Drop(&got);

  Discord_AuthorizationArgs_SetCodeChallenge(&clone, nullptr);
  // False means that nothing was handed over. got still holds the pointer dropped above, so it is
  // not dropped a second time.
  EXPECT_FALSE(Discord_AuthorizationArgs_CodeChallenge(&clone, &got));
  Discord_AuthorizationArgs_Drop(&clone);
  Discord_AuthorizationArgs_Drop(&args);
}

}  // namespace
