/* libvelmora driven from C through cvelmora.h alone. */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cvelmora.h"

/* Failed checks are only counted, so one run reports them all; main turns the count into the exit
   status. */
static int failures = 0;

/* The do/while wrapper makes the macro a single statement, usable in an unbraced if. A failed
   check does not leave the function, so later code must cope with values that never arrived. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

/* Borrows the text instead of copying it: the caller's string must outlive the use, and the result
   must never go to Discord_Free. The size leaves out the terminator. NULL is not allowed because
   of strlen. */
static Discord_String In(const char* text) {
  Discord_String s;
  s.ptr = (uint8_t*)text;
  s.size = strlen(text);
  return s;
}

/* True when the out text holds exactly `expected`; releases it. */
static int TakeEquals(Discord_String text, const char* expected) {
  /* The length is compared first, so memcmp stays inside both texts. An empty result matches ""
     only if its pointer is not NULL. */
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
  /* The id is larger than 32 bits can hold, so a getter or setter that narrowed it would fail the
     check below. */
  Discord_AuthorizationArgs_SetClientId(&args, 1234567890123ULL);
  Discord_AuthorizationArgs_SetScopes(&args, In("openid sdk.social_layer"));
  /* This setter takes the value by address, unlike the client id, which is passed directly. */
  Discord_AuthorizationArgs_SetIntegrationType(&args, &type);
  Discord_AuthorizationCodeChallenge_Init(&challenge);
  Discord_AuthorizationCodeChallenge_SetChallenge(&challenge, In("abc"));
  Discord_AuthorizationArgs_SetCodeChallenge(&args, &challenge);
  /* Dropped before the arguments are read back, so the checks below hold only if the arguments
     keep a challenge of their own. */
  Discord_AuthorizationCodeChallenge_Drop(&challenge);

  CHECK(Discord_AuthorizationArgs_ClientId(&args) == 1234567890123ULL);
  Discord_AuthorizationArgs_Scopes(&args, &text);
  CHECK(TakeEquals(text, "openid sdk.social_layer"));
  /* The state was never set, so the getter must report false; the text is then neither read nor
     released. */
  CHECK(!Discord_AuthorizationArgs_State(&args, &text));
  /* The getter fills a handle that belongs to the caller, hence the second drop of the same
     variable. */
  CHECK(Discord_AuthorizationArgs_CodeChallenge(&args, &challenge));
  Discord_AuthorizationCodeChallenge_Challenge(&challenge, &text);
  CHECK(TakeEquals(text, "abc"));
  Discord_AuthorizationCodeChallenge_Drop(&challenge);
  Discord_AuthorizationArgs_Drop(&args);
}

/* Counts releases of callback user data across tests: IdleClient leaves it at 2, and
   ConnectedClient sets it back to 0 before its own check. */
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
  /* Only the address is used, as user data. It has to stay valid until the client is dropped and
     the queue has run, which the end of this function ensures. */
  int marker = 0;

  Discord_Client_Init(&client);
  CHECK(client.opaque != NULL);
  Discord_Client_SetStatusChangedCallback(&client, OnStatus, CountFree, &marker);
  /* Replacing the callback releases the first one's user data through the queue. */
  Discord_Client_SetStatusChangedCallback(&client, OnStatus, CountFree, &marker);
  /* Registered without a free function, so this callback adds nothing to the count of releases. */
  Discord_Client_SetUserUpdatedCallback(&client, OnUser, NULL, NULL);
  Discord_RunCallbacks();
  /* Exactly 1: the replaced registration has been released, while the second one is still in use. */
  CHECK(freed == 1);

  Discord_Client_GetDefaultCommunicationScopes(&text);
  /* 6 for "openid", 1 for the space and 16 for "sdk.social_layer". The size is checked first
     because TakeEquals releases the text. */
  CHECK(text.size == 23);
  CHECK(TakeEquals(text, "openid sdk.social_layer"));

  Discord_Client_CreateAuthorizationCodeVerifier(&client, &verifier);
  Discord_AuthorizationCodeVerifier_Verifier(&verifier, &text);
  /* PKCE allows verifiers of 43 to 128 characters. */
  CHECK(text.size == 86);
  Discord_Free(text.ptr);
  Discord_AuthorizationCodeVerifier_Challenge(&verifier, &challenge);
  Discord_AuthorizationCodeChallenge_Challenge(&challenge, &text);
  /* A SHA-256 digest has 32 bytes, which unpadded base64url writes as 43 characters. */
  CHECK(text.size == 43);
  Discord_Free(text.ptr);
  CHECK(Discord_AuthorizationCodeChallenge_Method(&challenge) == 0);
  Discord_AuthorizationCodeChallenge_Drop(&challenge);
  Discord_AuthorizationCodeVerifier_Drop(&verifier);

  Discord_Client_Disconnect(&client); /* not connected: nothing happens */
  Discord_Client_Drop(&client);
  /* Dropping the client only queues the release of the second registration's user data; this run
     carries it out and brings the count from 1 to 2. */
  Discord_RunCallbacks();
  CHECK(freed == 2);
}

/* What the callbacks of the connected client heard, in order. */
#define MAX_EVENTS 64
/* Entry i of both arrays belongs to the same report, and statusCount is the number of entries
   filled. */
static int statuses[MAX_EVENTS];
static int errors[MAX_EVENTS];
static int statusCount = 0;
static int userEvents = 0;

static void RecordStatus(Discord_Client_Status status, Discord_Client_Error error, int32_t detail,
                         void* userData) {
  (void)detail;
  (void)userData;
  /* Reports beyond the arrays are dropped, so the count stops at 64 and an index never runs past
     the end. */
  if (statusCount < MAX_EVENTS) {
    statuses[statusCount] = status;
    errors[statusCount] = error;
    ++statusCount;
  }
}
static void CountUserEvent(uint64_t userId, void* userData) {
  (void)userId;
  (void)userData;
  ++userEvents;
}

/* Runs callbacks every 10 ms until `status` was reported, for at most 20 s. */
static int WaitForStatus(int status) {
  int round;
  struct timespec pause = {0, 10 * 1000 * 1000};
  /* 2000 rounds of 10 ms make the 20 s. Each round scans from the first entry, so a status
     reported earlier also counts; a test with a new client must set statusCount to 0 first. */
  for (round = 0; round < 2000; ++round) {
    int i;
    Discord_RunCallbacks();
    for (i = 0; i < statusCount; ++i) {
      if (statuses[i] == status) {
        return 1;
      }
    }
    nanosleep(&pause, NULL);
  }
  return 0;
}

/* Against the fake service: connect, reach Ready, read the user and the friends, disconnect. */
static void ConnectedClient(void) {
  Discord_Client client;
  Discord_UserHandle user;
  Discord_RelationshipHandleSpan friends;
  Discord_String text;
  uint64_t i;

  Discord_Client_Init(&client);
  Discord_Client_SetStatusChangedCallback(&client, RecordStatus, CountFree, NULL);
  Discord_Client_SetUserUpdatedCallback(&client, CountUserEvent, NULL, NULL);
  Discord_Client_SetRelationshipGroupsUpdatedCallback(&client, CountUserEvent, NULL, NULL);
  /* Before connecting there is no current user, so the call must report false and leaves no handle
     to drop. */
  CHECK(!Discord_Client_GetCurrentUserV2(&client, &user));

  Discord_Client_Connect(&client);
  CHECK(WaitForStatus(Discord_Client_Status_Ready));
  /* The exact count also catches a repeated or additional report, which the three comparisons
     below would miss. */
  CHECK(statusCount == 3);
  CHECK(statuses[0] == Discord_Client_Status_Connecting);
  CHECK(statuses[1] == Discord_Client_Status_Connected);
  CHECK(statuses[2] == Discord_Client_Status_Ready);

  CHECK(Discord_Client_GetCurrentUserV2(&client, &user));
  if (statusCount == 3) {
    CHECK(Discord_UserHandle_Id(&user) == 1000);
    Discord_UserHandle_Username(&user, &text);
    CHECK(TakeEquals(text, "fake-user"));
    Discord_UserHandle_Drop(&user);
  }

  Discord_Client_GetRelationships(&client, &friends);
  CHECK(friends.size == 3);
  for (i = 0; i < friends.size; ++i) {
    Discord_UserHandle friendUser;
    CHECK(Discord_RelationshipHandle_DiscordRelationshipType(&friends.ptr[i]) == 1);
    CHECK(Discord_RelationshipHandle_User(&friends.ptr[i], &friendUser));
    if (Discord_RelationshipHandle_Id(&friends.ptr[i]) != 0) {
      CHECK(Discord_UserHandle_Id(&friendUser) == Discord_RelationshipHandle_Id(&friends.ptr[i]));
      Discord_UserHandle_Drop(&friendUser);
    }
    /* Each element is a handle of its own and is dropped singly; the array that holds them is
       released separately after the loop. */
    Discord_RelationshipHandle_Drop(&friends.ptr[i]);
  }
  Discord_Free(friends.ptr);

  Discord_Client_Disconnect(&client);
  CHECK(WaitForStatus(Discord_Client_Status_Disconnected));
  /* The three reports from connecting plus two from disconnecting; the history is not cleared in
     between. */
  CHECK(statusCount == 5);
  CHECK(statuses[3] == Discord_Client_Status_Disconnecting);
  CHECK(statuses[4] == Discord_Client_Status_Disconnected);
  /* A disconnect asked for by the program must not be reported as an error. */
  CHECK(errors[4] == Discord_Client_Error_None);
  CHECK(!Discord_Client_GetCurrentUserV2(&client, &user));

  /* Cleared so that the 1 below counts this client alone. Its user data is NULL, yet the free
     function is still expected to run. */
  freed = 0;
  Discord_Client_Drop(&client);
  Discord_RunCallbacks();
  CHECK(freed == 1);
  CHECK(statusCount == 5); /* no report after the drop */
}

/* Runs callbacks every 10 ms until `*flag` is set, for at most 20 s. */
static int WaitForFlag(const int* flag) {
  int round;
  struct timespec pause = {0, 10 * 1000 * 1000};
  /* Any nonzero value ends the wait, including the -1 some callbacks use for failure, so those
     callers compare the result with 1. A flag already set returns at once without running
     callbacks. */
  for (round = 0; round < 2000 && !*flag; ++round) {
    Discord_RunCallbacks();
    nanosleep(&pause, NULL);
  }
  return *flag;
}

/* A text handed to a callback, kept as a C string (the library's buffer is freed). Results and
 * texts handed to callbacks are the receiver's to release. */
static char* Keep(Discord_String text) {
  /* One byte more for the terminator. The library's buffer is released even when malloc fails, and
     the copy is released with free(), not Discord_Free. */
  char* copy = (char*)malloc(text.size + 1);
  if (copy != NULL) {
    memcpy(copy, text.ptr, text.size);
    copy[text.size] = '\0';
  }
  Discord_Free(text.ptr);
  return copy;
}

/* A default handler that plays the browser, first on PATH, in a new folder under TMPDIR (else
 * /tmp) whose name it writes to `folder`. Following, it goes from the authorize page straight to
 * the loopback redirect with a code and the page's state; otherwise it only writes the page's
 * address to the file "page" of `folder`, as a user who leaves the tab alone. */
static int InstallFakeBrowser(char* folder, size_t size, int follow) {
  char script[256];
  char path[4096];
  FILE* out;
  const char* old = getenv("PATH");
  const char* tmp = getenv("TMPDIR");
  /* An empty TMPDIR is treated like an unset one. mkdtemp replaces the six X in place, so the
     caller gets the real name in the same buffer. */
  snprintf(folder, size, "%s/velmora-browser-XXXXXX", tmp != NULL && *tmp != '\0' ? tmp : "/tmp");
  if (mkdtemp(folder) == NULL) {
    return 0;
  }
  snprintf(script, sizeof(script), "%s/xdg-open", folder);
  out = fopen(script, "w");
  if (out == NULL) {
    return 0;
  }
  if (!follow) {
    /* The page is written under another name and then renamed, so WaitForPage never opens a
       half-written file. */
    fprintf(out, "#!/bin/sh\nprintf %%s \"$1\" > '%s/page.part' && mv '%s/page.part' '%s/page'\n",
            folder, folder, folder);
  } else {
    fputs(
        "#!/bin/sh\n"
        "port=$(printf %s \"$1\" | sed -n "
        "'s/.*redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A\\([0-9]*\\)%2Fcallback.*/\\1/p')\n"
        "state=$(printf %s \"$1\" | sed -n 's/.*[?&]state=\\([^&]*\\).*/\\1/p')\n"
        "exec curl -s --noproxy '*' -o /dev/null "
        "\"http://127.0.0.1:$port/callback?code=c-code&state=$state\"\n",
        out);
  }
  /* Closed before anyone can run it: this flushes the text, and Linux refuses to execute a file
     that is still open for writing. */
  fclose(out);
  chmod(script, 0700);
  /* The new folder goes in front, so it wins over a real xdg-open and over the folder of an
     earlier call. The change lasts for the rest of the process. */
  snprintf(path, sizeof(path), "%s:%s", folder, old != NULL ? old : "/usr/bin:/bin");
  return setenv("PATH", path, 1) == 0;
}

static int authorized = 0;
static int authorizedOk = 0;
static char* authorizedCode = NULL;
static char* redirectUri = NULL;
static void OnAuthorized(Discord_ClientResult* result, Discord_String code, Discord_String redirect,
                         void* userData) {
  (void)userData;
  authorizedOk = Discord_ClientResult_Successful(result);
  authorizedCode = Keep(code);
  redirectUri = Keep(redirect);
  /* Set after the copies are made, so a waiter that sees the flag finds the code and the redirect
     filled in. */
  authorized = 1;
  Discord_ClientResult_Drop(result);
}

static int tokenReceived = 0;
static char* accessToken = NULL;
/* The -1 marks that no token has been reported yet. */
static int tokenType = -1;
static void OnToken(Discord_ClientResult* result, Discord_String access, Discord_String refresh,
                    Discord_AuthorizationTokenType type, int32_t expiresIn, Discord_String scopes,
                    void* userData) {
  (void)expiresIn;
  (void)userData;
  accessToken = Discord_ClientResult_Successful(result) ? Keep(access) : NULL;
  tokenType = type;
  /* The refresh token and scopes are not checked, but they belong to the receiver and must still
     be released. */
  Discord_Free(refresh.ptr);
  Discord_Free(scopes.ptr);
  tokenReceived = 1;
  Discord_ClientResult_Drop(result);
}

/* 0 while waiting, 1 on success and -1 on failure, so a failure ends WaitForFlag at once instead
   of after 20 s. */
static int updated = 0;
static void OnUpdated(Discord_ClientResult* result, void* userData) {
  (void)userData;
  updated = Discord_ClientResult_Successful(result) ? 1 : -1;
  Discord_ClientResult_Drop(result);
}

static int sent = 0;
static uint64_t sentId = 0;
static void OnSent(Discord_ClientResult* result, uint64_t messageId, void* userData) {
  (void)userData;
  sent = Discord_ClientResult_Successful(result) ? 1 : -1;
  sentId = messageId;
  Discord_ClientResult_Drop(result);
}

/* Against the fake service: sign in through the browser, exchange the code, install the token,
 * connect and send a direct message. */
static void SignInAndMessage(void) {
  Discord_Client client;
  Discord_AuthorizationArgs args;
  Discord_AuthorizationCodeVerifier verifier;
  Discord_AuthorizationCodeChallenge challenge;
  Discord_String scopes;
  Discord_String verifierText;
  char folder[240];

  /* Comes before Authorize, which has to find this handler on PATH when it opens the page. */
  CHECK(InstallFakeBrowser(folder, sizeof(folder), 1));
  /* The reports of ConnectedClient include Ready; left in place, they would satisfy the wait below
     before this client had connected. */
  statusCount = 0;
  Discord_Client_Init(&client);
  Discord_Client_SetStatusChangedCallback(&client, RecordStatus, NULL, NULL);

  Discord_AuthorizationArgs_Init(&args);
  Discord_Client_GetDefaultCommunicationScopes(&scopes);
  Discord_AuthorizationArgs_SetScopes(&args, scopes);
  Discord_Free(scopes.ptr);
  Discord_Client_CreateAuthorizationCodeVerifier(&client, &verifier);
  Discord_AuthorizationCodeVerifier_Challenge(&verifier, &challenge);
  Discord_AuthorizationArgs_SetCodeChallenge(&args, &challenge);
  Discord_AuthorizationCodeChallenge_Drop(&challenge);
  Discord_Client_Authorize(&client, &args, OnAuthorized, NULL, NULL);
  /* The arguments are dropped while the sign-in is still under way, so it must not depend on them
     after the call returns. */
  Discord_AuthorizationArgs_Drop(&args);
  CHECK(WaitForFlag(&authorized));
  CHECK(authorizedOk);
  CHECK(authorizedCode != NULL && strcmp(authorizedCode, "c-code") == 0);
  /* Compares the 17 characters up to the colon, because the port that follows differs between
     runs. */
  CHECK(redirectUri != NULL && strncmp(redirectUri, "http://127.0.0.1:", 17) == 0);

  Discord_AuthorizationCodeVerifier_Verifier(&verifier, &verifierText);
  /* The exchange uses the verifier behind the challenge sent earlier and the redirect reported
     with the code. Missing values become "" because In cannot take NULL and a failed check does
     not stop the test. */
  Discord_Client_GetToken(&client, 0, In(authorizedCode != NULL ? authorizedCode : ""),
                          verifierText, In(redirectUri != NULL ? redirectUri : ""), OnToken, NULL,
                          NULL);
  Discord_Free(verifierText.ptr);
  Discord_AuthorizationCodeVerifier_Drop(&verifier);
  CHECK(WaitForFlag(&tokenReceived));
  CHECK(accessToken != NULL && strcmp(accessToken, "fake-access-1") == 0);
  CHECK(tokenType == Discord_AuthorizationTokenType_Bearer);

  Discord_Client_UpdateToken(&client, Discord_AuthorizationTokenType_Bearer,
                             In(accessToken != NULL ? accessToken : ""), OnUpdated, NULL, NULL);
  CHECK(WaitForFlag(&updated) == 1);
  Discord_Client_Connect(&client);
  CHECK(WaitForStatus(Discord_Client_Status_Ready));

  Discord_Client_SendUserMessage(&client, 2000, In("hello from C"), OnSent, NULL, NULL);
  CHECK(WaitForFlag(&sent) == 1);
  CHECK(sentId != 0);

  Discord_Client_Disconnect(&client);
  CHECK(WaitForStatus(Discord_Client_Status_Disconnected));
  Discord_Client_Drop(&client);
  free(authorizedCode);
  free(redirectUri);
  free(accessToken);
  {
    char script[256];
    snprintf(script, sizeof(script), "%s/xdg-open", folder);
    /* rmdir removes only empty folders, so the script has to go first. */
    unlink(script);
    rmdir(folder);
  }
}

/* The page address the non-following browser of `folder` was handed, waiting at most 20 s. */
static char* WaitForPage(const char* folder) {
  char path[256];
  char page[4096];
  size_t length = 0;
  int round;
  struct timespec pause = {0, 10 * 1000 * 1000};
  FILE* in = NULL;
  snprintf(path, sizeof(path), "%s/page", folder);
  /* Opening succeeds only once the browser script has renamed its file into place. No library
     callbacks run during this wait. */
  for (round = 0; round < 2000 && in == NULL; ++round) {
    in = fopen(path, "r");
    if (in == NULL) {
      nanosleep(&pause, NULL);
    }
  }
  if (in == NULL) {
    return NULL;
  }
  /* Reads at most 4095 bytes, which leaves room for the terminator. */
  length = fread(page, 1, sizeof(page) - 1, in);
  fclose(in);
  /* Removed here so that the test can later remove the folder. The caller frees the returned copy;
     NULL means that no page came in time. */
  unlink(path);
  page[length] = '\0';
  return strdup(page);
}

/* Whether something on 127.0.0.1 still accepts connections on `port`. */
static int Listening(int port) {
  struct sockaddr_in address;
  int accepted;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return 0;
  }
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* The system completes the connection for any listening socket, so success needs no answer from
     the program. Nothing is sent before the close. */
  accepted = connect(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
  close(fd);
  return accepted;
}

/* A counter and not a plain flag, so that a second report of the same abort would show. */
static int aborted = 0;
static int abortedType = -1;
static char* abortedError = NULL;
static char* abortedCode = NULL;
static char* abortedRedirect = NULL;
static void OnAborted(Discord_ClientResult* result, Discord_String code, Discord_String redirect,
                      void* userData) {
  Discord_String error;
  (void)userData;
  abortedType = Discord_ClientResult_Type(result);
  Discord_ClientResult_Error(result, &error);
  abortedError = Keep(error);
  abortedCode = Keep(code);
  abortedRedirect = Keep(redirect);
  ++aborted;
  Discord_ClientResult_Drop(result);
}

/* A browser sign-in the user leaves alone, then aborted: the callback says so and the loopback
 * receiver no longer takes the browser's redirect. Loopback only: it needs no service. */
static void AbortedSignIn(void) {
  Discord_Client client;
  Discord_AuthorizationArgs args;
  Discord_String scopes;
  char folder[240];
  char* page = NULL;
  const char* port = NULL;
  int round;
  struct timespec pause = {0, 10 * 1000 * 1000};

  CHECK(InstallFakeBrowser(folder, sizeof(folder), 0));
  Discord_Client_Init(&client);
  /* If this call did queue a report, the count at the end would be 2 instead of 1. */
  Discord_Client_AbortAuthorize(&client); /* nothing under way: nothing to report */
  Discord_AuthorizationArgs_Init(&args);
  Discord_AuthorizationArgs_SetClientId(&args, 1400000000000000000u);
  Discord_Client_GetDefaultCommunicationScopes(&scopes);
  Discord_AuthorizationArgs_SetScopes(&args, scopes);
  Discord_Free(scopes.ptr);
  Discord_Client_Authorize(&client, &args, OnAborted, NULL, NULL);
  Discord_AuthorizationArgs_Drop(&args);
  page = WaitForPage(folder);
  CHECK(page != NULL);
  if (page != NULL) {
    port = strstr(page, "redirect_uri=http%3A%2F%2F127.0.0.1%3A");
  }
  CHECK(port != NULL);
  if (port != NULL) {
    /* Points into page, which must therefore live until the last use. atoi stops at the percent
       sign: "5000%2Fcallback" gives 5000. */
    port += strlen("redirect_uri=http%3A%2F%2F127.0.0.1%3A");
    CHECK(Listening(atoi(port)));
  }

  Discord_Client_AbortAuthorize(&client);
  if (port != NULL) {
    /* Checked before any callback runs, so the receiver must already be closed when the abort call
       returns. */
    CHECK(!Listening(atoi(port)));
  }
  CHECK(WaitForFlag(&aborted));
  CHECK(abortedType == 7);
  CHECK(abortedError != NULL && strcmp(abortedError, "authorize aborted") == 0);
  CHECK(abortedCode != NULL && strcmp(abortedCode, "") == 0);
  CHECK(abortedRedirect != NULL && strcmp(abortedRedirect, "http://127.0.0.1/callback") == 0);
  /* Reported once: a second abort finds nothing under way. */
  Discord_Client_AbortAuthorize(&client);
  /* Runs the queue for about 100 ms more, to give an unwanted second report time to arrive. */
  for (round = 0; round < 10; ++round) {
    Discord_RunCallbacks();
    nanosleep(&pause, NULL);
  }
  CHECK(aborted == 1);

  Discord_Client_Drop(&client);
  Discord_RunCallbacks();
  free(page);
  free(abortedError);
  free(abortedCode);
  free(abortedRedirect);
  {
    char script[256];
    snprintf(script, sizeof(script), "%s/xdg-open", folder);
    unlink(script);
    rmdir(folder);
  }
}

/* The application's bridge keeps calling while the process quits. */
static void* KeepCalling(void* unused) {
  (void)unused;
  /* Never ends by itself; the thread stops only when the process does. */
  for (;;) {
    Discord_RunCallbacks();
    Discord_ResetCallbacks();
  }
  return NULL;
}

int main(int argc, char** argv) {
  pthread_t caller;
  Discord_RunCallbacks(); /* nothing queued: returns at once */
  ValueRecords();
  IdleClient();
  AbortedSignIn();
  /* Without this argument only the tests that need no service run. */
  if (argc > 1 && strcmp(argv[1], "--service") == 0) {
    ConnectedClient();
    SignInAndMessage();
  }
  /* Started after all tests, because its calls would otherwise run and reset the callbacks they
     wait for. */
  if (pthread_create(&caller, NULL, KeepCalling, NULL) == 0) {
    /* Nobody joins the endless thread; returning from main ends it together with the process. */
    pthread_detach(caller);
  }
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0; /* exits while the caller thread still calls into the library */
}
