/* The script engine as the web view uses it: Debian's packaged single-file source with
 * its own configuration, plus the interrupt counter and a time limit per run, which the
 * prebuilt library leaves out (a page's endless loop would hold the main thread for good).
 * The package's configuration undefines both options, so they are set after it and before
 * the source, which finds the configuration already included. The source included is the
 * build tree's copy with native-deadline.patch applied: the engine's long native steps ask
 * the time limit too. */
#define DUK_COMPILING_DUKTAPE
#include "duk_config.h"

#include "platform/duktape/ScriptRunLimit.h"

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qvmo_script_run_expired(udata)
#define DUK_USE_EXEC_FINALIZER_BEGIN(udata) qvmo_script_finalizer_begins(udata)
#define DUK_USE_EXEC_FINALIZER_END(udata, outer) qvmo_script_finalizer_ends((udata), (outer))

#include "duktape.c"
