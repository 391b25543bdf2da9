/* The script engine's hook for stopping a run that takes too long: the engine, compiled
 * from its packaged single-file source by platform/duktape/Duktape.c, asks it every few
 * hundred thousand instructions and every few thousand steps of its long native loops;
 * ScriptContext.cpp answers. C and C++. */
#ifndef QVMO_SCRIPT_RUN_LIMIT_H
#define QVMO_SCRIPT_RUN_LIMIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the run of the heap whose user data this is has used up its time; the
 * engine then throws a RangeError ("execution timeout") until the run has unwound. */
int qvmo_script_run_expired(void* heapUserData);

/* Around each finalizer the engine runs, wherever it runs it (a value dropped in the app's
 * own code, a collection, the heap's destruction): a finalizer is page code and is held to
 * the page's budget and run limit. Begins returns what ends restores. */
int qvmo_script_finalizer_begins(void* heapUserData);
void qvmo_script_finalizer_ends(void* heapUserData, int outer);

#ifdef __cplusplus
}
#endif

#endif
