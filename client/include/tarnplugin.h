#ifndef TARNPLUGIN_H
#define TARNPLUGIN_H
/* TARN client plug-ins: the contract between the client library and a plug-in library.
 *
 * A plug-in is a shared library named in the server's settings ("Authentication Plugin",
 * "User Plugin"). The client loads it with dlopen(name, RTLD_NOW) on first use (a bare name follows
 * the dynamic loader's search rules), keeps it loaded until the client library is unloaded, and
 * enters it through one exported C function per kind:
 *
 *   int32_t clauth(int32_t operation, char *message, int32_t argc, intptr_t *argv);  authentication
 *   int32_t cluser(int32_t operation, char *message, int32_t argc, intptr_t *argv);  user
 *
 * operation  one of the operation codes below;
 * message    TARN_PLUGIN_MESSAGE_SIZE bytes, empty on entry; the plug-in may leave a NUL-terminated
 *            text there (longer texts are cut). A message is logged even when the result is 1;
 * argc       the number of words in argv;
 * argv       pointer-sized words: addresses of the arguments listed per operation below.
 *
 * Result: TARN_PLUGIN_OK (1) is success, anything else a failure; ConRsp returns
 * TARN_PLUGIN_REJECT (-4) to reject the server's answer. The client calls a library from one thread
 * at a time, on the thread of the calling program; it may be a different thread each call. An entry
 * point must not call the client library. Texts are NUL-terminated. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry point names. */
#define TARN_PLUGIN_ENTRY_CLAUTH "clauth"
#define TARN_PLUGIN_ENTRY_CLUSER "cluser"

/* Results. 1 and -4 come from plug-ins; the others are given by the client in place of a plug-in's
 * result when the entry point could not be called or broke the contract. */
#define TARN_PLUGIN_OK 1
#define TARN_PLUGIN_REJECT (-4)
#define TARN_PLUGIN_NOT_LOADED (-1)  /* the library could not be loaded */
#define TARN_PLUGIN_NO_ENTRY (-2)    /* the library lacks the kind's entry point */
#define TARN_PLUGIN_NO_MEMORY (-3)   /* the client could not record the library */
#define TARN_PLUGIN_BAD_LENGTH (-5)  /* 1 returned with a length outside 0..the buffer's size */
#define TARN_PLUGIN_FAULT (-6)       /* the entry point raised a C++ exception */

/* Sizes. */
#define TARN_PLUGIN_MESSAGE_SIZE 100
#define TARN_PLUGIN_CONTEXT_SIZE 8         /* the server's context area; see clauth Init */
#define TARN_PLUGIN_CON_DATA_SIZE 19935    /* room for the security data in clauth Con */
#define TARN_PLUGIN_SESCON_DATA_SIZE 1024  /* room for the security data in cluser SesCon */

/* Authentication plug-in (clauth), called for every connection to a server that names it.
 *   Init    once per server until it succeeds; the connection fails unless it returns 1.
 *   Con     before the connect request is sent; the connection fails unless it returns 1.
 *   ConRsp  after the server accepted the connect request; -4 rejects, any other failure errs.
 * server: the server's name (up to 8 characters). context: TARN_PLUGIN_CONTEXT_SIZE bytes that
 * belong to the server and stay the same storage for Init, Con and ConRsp; they are sent to the
 * server as the connect request's authentication field (up to 8 characters, ends at a NUL).
 * param1, param2: the server's "Authentication Parameters 1" and "2". */
enum {
  TARN_AUTH_INIT = 1, /* argv: [0] int32_t* (holds 1), [1] server, [2] context, [3] param1,
                         [4] param2 */
  TARN_AUTH_CON = 2,  /* argv: [0] server, [1] context, [2] param1, [3] param2, [4] unsigned char*
                         security data (TARN_PLUGIN_CON_DATA_SIZE bytes of room), [5] int32_t* its
                         length, in and out (0 to TARN_PLUGIN_CON_DATA_SIZE) */
  TARN_AUTH_CONRSP = 3 /* argv: [0] server, [1] context, [2] param1, [3] param2, [4] const unsigned
                          char* the server's authentication reply, [5] const int32_t* its length */
};
enum { TARN_AUTH_INIT_ARGC = 5, TARN_AUTH_CON_ARGC = 6, TARN_AUTH_CONRSP_ARGC = 6 };

/* User plug-in (cluser), called each time the program opens a conversation or distribution.
 *   Init    once per server until it succeeds; SesCon is skipped while it fails.
 *   SesCon  may rewrite the sign-in security data; its result never fails the program's call. */
enum {
  TARN_USER_INIT = 1,  /* argv: [0] int32_t* (holds 1) */
  TARN_USER_SESCON = 2 /* argv: [0] user id (up to 24 characters), [1] password (up to 16),
                          [2] unsigned char* security data (TARN_PLUGIN_SESCON_DATA_SIZE bytes of
                          room, holding the current data), [3] int32_t* its length, in and out
                          (0 to TARN_PLUGIN_SESCON_DATA_SIZE); on failure the data stays as it was */
};
enum { TARN_USER_INIT_ARGC = 1, TARN_USER_SESCON_ARGC = 4 };

typedef int32_t (*tarn_plugin_entry)(int32_t operation, char *message, int32_t argc, intptr_t *argv);

/* Declared here so that a plug-in's definitions get the right signature and stay visible. */
#define TARN_PLUGIN_EXPORT __attribute__((visibility("default")))
TARN_PLUGIN_EXPORT int32_t clauth(int32_t operation, char *message, int32_t argc, intptr_t *argv);
TARN_PLUGIN_EXPORT int32_t cluser(int32_t operation, char *message, int32_t argc, intptr_t *argv);

#ifdef __cplusplus
}
#endif

#endif /* TARNPLUGIN_H */
