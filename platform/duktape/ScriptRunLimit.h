/* Between the script engine and ScriptContext: the engine, compiled from its packaged
 * single-file source by platform/duktape/Duktape.c, asks the embedder whether a run has
 * used up its time (when it asks: the rule beside platform/kits/ScriptHeap.cpp's head
 * comment); the embedder's watchdog thread pokes the engine to make it ask at its next
 * instruction; the embedder asks the engine where its running code stands, to tell the
 * app's own marked steps (the only work in a run not held to the run's time and the
 * heap's budget) from everything else, and what it cannot ask through the engine's API
 * without running page code. C and C++. */
#ifndef QVMO_SCRIPT_RUN_LIMIT_H
#define QVMO_SCRIPT_RUN_LIMIT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the run of the heap whose user data this is has used up its time: 0 when it has
 * not; 1 when it has and the code running is bounded (see qvmo_script_in_app_step): the
 * engine then throws a RangeError ("execution timeout") until the run has unwound; 2 when
 * it has but the code running is the app's own step: the engine goes on and asks again at
 * its next instruction. Answered by ScriptContext, on the thread running the heap. */
int qvmo_script_run_expired(void* heapUserData);

/* Makes the engine ask qvmo_script_run_expired before its next instruction, wherever it is
 * (the watchdog's poke): stores 0 into the interrupt counter of the heap's current thread,
 * under the heap's lock of the current thread. From any OS thread, while the heap of
 * `context` (a duk_context of the heap) exists; a store can be lost to the executor's own
 * decrement, so the watchdog pokes until the engine has asked. Answered by the engine. */
void qvmo_script_poke(void* context);

/* Where code run from `context` (a duk_context of the heap) stands: the heap's current
 * thread (`context` when no call is under way) and how many calls deep its call stack is.
 * What an app step records at its entry. Answered by the engine (Duktape.c). */
void qvmo_script_step_position(void* context, const void** thread, size_t* depth);

/* Nonzero when the engine is still where an app step was entered (`thread`, `depth`, from
 * qvmo_script_step_position): nothing called or compiled since. Everything else the engine
 * does in a run is bounded by the run's time and the heap's budget, whoever started it: a
 * call into any function (the page's, a built-in, a getter, a trap, an app native) is
 * deeper than the step. Answered by the engine (Duktape.c). */
int qvmo_script_in_app_step(void* context, const void* thread, size_t depth);

/* With [... object key] on the value stack of `context` (key a string), nonzero when the
 * object has the member, own or inherited, as an accessor or with a value other than
 * undefined; read from own descriptors in place, so no getter or proxy trap runs (a proxy
 * on the way ends the search: its members need a trap). Answered by the engine. */
int qvmo_script_has_defined(void* context);

#ifdef __cplusplus
}
#endif

#endif
