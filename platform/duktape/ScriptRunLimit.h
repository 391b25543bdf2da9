/* Between the script engine and ScriptContext: the engine, compiled from its packaged
 * single-file source by platform/duktape/Duktape.c, asks the embedder whether a run has
 * used up its time (every few hundred thousand instructions and every few thousand steps
 * of its long native loops); the embedder asks the engine whether the code running now is
 * the page's, which alone is held to the run's time and the heap's budget, and what it
 * cannot ask through the engine's API without running page code. C and C++. */
#ifndef QVMO_SCRIPT_RUN_LIMIT_H
#define QVMO_SCRIPT_RUN_LIMIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the run of the heap whose user data this is has used up its time and the
 * code running is the page's; the engine then throws a RangeError ("execution timeout")
 * until the run has unwound. Answered by ScriptContext. */
int qvmo_script_run_expired(void* heapUserData);

/* Nonzero for a native function of the app's (ScriptContext's window natives and the
 * trampoline of the app's functions). Answered by ScriptContext. */
int qvmo_script_app_native(void (*function)(void));

/* Nonzero when the code running now in the heap of `context` (a duk_context of it) is the
 * page's, decided from the innermost activation of the heap's current thread: a function
 * compiled from script text is the page's, an app native is the app's, the engine's own
 * natives (join, sort, a regular expression) are their caller's; a built-in called
 * straight from the app's C steps is the page's (only a page hands the app a built-in to
 * call: a bound getter, a replaced method), and the app's C steps between calls, with no
 * activation, are the app's. Compiling script text is the page's work too. Answered by
 * the engine (Duktape.c). */
int qvmo_script_page_code_runs(void* context);

/* With [... object key] on the value stack of `context` (key a string), nonzero when the
 * object has the member, own or inherited, as an accessor or with a value other than
 * undefined; read from own descriptors in place, so no getter or proxy trap runs (a proxy
 * on the way ends the search: its members need a trap). Answered by the engine. */
int qvmo_script_has_defined(void* context);

#ifdef __cplusplus
}
#endif

#endif
