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

static int freed = 0;
static void CountFree(void* userData) {
  (void)userData;
  ++freed;
}
static void OnStatus(Discord_Client_Status status, Discord_Client_Error error, int32_t detail,
                     void* userData) {
  (void)status;
  (void)error;
  (void)detail;
  (void)userData;
}
static void OnUser(uint64_t userId, void* userData) {
  (void)userId;
  (void)userData;
}

/* A client that never connects: made, given its callbacks, queried, dropped. */
static void IdleClient(void) {
  Discord_Client client;
  Discord_AuthorizationCodeVerifier verifier;
  Discord_AuthorizationCodeChallenge challenge;
  Discord_String text;
  int marker = 0;

  Discord_Client_Init(&client);
  CHECK(client.opaque != NULL);
  Discord_Client_SetStatusChangedCallback(&client, OnStatus, CountFree, &marker);
  /* Replacing the callback releases the first one's user data through the queue. */
  Discord_Client_SetStatusChangedCallback(&client, OnStatus, CountFree, &marker);
  Discord_Client_SetUserUpdatedCallback(&client, OnUser, NULL, NULL);
  Discord_RunCallbacks();
  CHECK(freed == 1);

  Discord_Client_GetDefaultCommunicationScopes(&text);
  CHECK(text.size == 23);
  CHECK(TakeEquals(text, "openid sdk.social_layer"));

  Discord_Client_CreateAuthorizationCodeVerifier(&client, &verifier);
  Discord_AuthorizationCodeVerifier_Verifier(&verifier, &text);
  CHECK(text.size == 86);
  Discord_Free(text.ptr);
  Discord_AuthorizationCodeVerifier_Challenge(&verifier, &challenge);
  Discord_AuthorizationCodeChallenge_Challenge(&challenge, &text);
  CHECK(text.size == 43);
  Discord_Free(text.ptr);
  CHECK(Discord_AuthorizationCodeChallenge_Method(&challenge) == 0);
  Discord_AuthorizationCodeChallenge_Drop(&challenge);
  Discord_AuthorizationCodeVerifier_Drop(&verifier);

  Discord_Client_Disconnect(&client); /* not connected: nothing happens */
  Discord_Client_Drop(&client);
  Discord_RunCallbacks();
  CHECK(freed == 2);
}

int main(void) {
  Discord_RunCallbacks(); /* nothing queued: returns at once */
  ValueRecords();
  IdleClient();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
