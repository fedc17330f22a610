/* libvelmora driven from C through cvelmora.h alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvelmora.h"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static Discord_String In(const char* text) {
  Discord_String s;
  s.ptr = (uint8_t*)text;
  s.size = strlen(text);
  return s;
}

/* True when the out text holds exactly `expected`; releases it. */
static int TakeEquals(Discord_String text, const char* expected) {
  int same = text.ptr != NULL && text.size == strlen(expected) &&
             memcmp(text.ptr, expected, text.size) == 0;
  Discord_Free(text.ptr);
  return same;
}

static void ValueRecords(void) {
  Discord_AuthorizationArgs args;
  Discord_AuthorizationCodeChallenge challenge;
  Discord_String text;
  int32_t type = 1;

  Discord_AuthorizationArgs_Init(&args);
  Discord_AuthorizationArgs_SetClientId(&args, 1234567890123ULL);
  Discord_AuthorizationArgs_SetScopes(&args, In("openid sdk.social_layer"));
  Discord_AuthorizationArgs_SetIntegrationType(&args, &type);
  Discord_AuthorizationCodeChallenge_Init(&challenge);
  Discord_AuthorizationCodeChallenge_SetChallenge(&challenge, In("abc"));
  Discord_AuthorizationArgs_SetCodeChallenge(&args, &challenge);
  Discord_AuthorizationCodeChallenge_Drop(&challenge);

  CHECK(Discord_AuthorizationArgs_ClientId(&args) == 1234567890123ULL);
  Discord_AuthorizationArgs_Scopes(&args, &text);
  CHECK(TakeEquals(text, "openid sdk.social_layer"));
  CHECK(!Discord_AuthorizationArgs_State(&args, &text));
  CHECK(Discord_AuthorizationArgs_CodeChallenge(&args, &challenge));
  Discord_AuthorizationCodeChallenge_Challenge(&challenge, &text);
  CHECK(TakeEquals(text, "abc"));
  Discord_AuthorizationCodeChallenge_Drop(&challenge);
  Discord_AuthorizationArgs_Drop(&args);
}

int main(void) {
  Discord_RunCallbacks(); /* nothing queued: returns at once */
  ValueRecords();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
