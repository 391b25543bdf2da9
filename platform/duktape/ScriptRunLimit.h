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

#ifdef __cplusplus
}
#endif

#endif
