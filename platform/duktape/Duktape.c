/* The script engine as the web view uses it: Debian's packaged single-file source with
 * its own configuration, plus the interrupt counter and a time limit per run, which the
 * prebuilt library leaves out (a page's endless loop would hold the main thread for good),
 * and a native stack check that holds on any thread. The package's configuration
 * undefines these options, so they are set after it and before the source, which finds
 * the configuration already included. The source included is the build tree's copy with
 * native-deadline.patch applied: another thread (the embedder's watchdog) may make the
 * executor ask the time limit at its next instruction, every loop of the engine that a page
 * sizes asks it too, and the collector is linear in the heap. After the source, what the
 * embedder asks of the engine's internals (see ScriptRunLimit.h). */
#define DUK_COMPILING_DUKTAPE
#include "duk_config.h"

#include <pthread.h>
#include <stdint.h>

#include "platform/duktape/ScriptRunLimit.h"

/* The engine's recursion limits count calls, not bytes: a thread with a small stack (256
 * KB) would overflow it first. The engine asks before each native call, in its compiler,
 * JSON and regular expressions; past the floor it throws a RangeError. The floor leaves a
 * margin for what runs between two checks (the app's native functions, the report of the
 * error), an eighth of the stack and at least 64 KB, twice that under AddressSanitizer, whose
 * frames carry red zones. (ThreadSanitizer's frames fit the 64 KB, and its 256 KB threads have
 * too little left above 128 KB to set a page's context up.) */
#if defined(__SANITIZE_ADDRESS__)
#define QVMO_STACK_MARGIN_MIN ((size_t) 128 * 1024)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVMO_STACK_MARGIN_MIN ((size_t) 128 * 1024)
#endif
#endif
#if !defined(QVMO_STACK_MARGIN_MIN)
#define QVMO_STACK_MARGIN_MIN ((size_t) 64 * 1024)
#endif

/* The lowest address the engine may reach on this thread, measured once a thread. */
static _Thread_local uintptr_t qvmo_stack_floor;

static uintptr_t qvmo_measure_stack_floor(void) {
	pthread_attr_t attr;
	void *low = NULL;
	size_t size = 0;
	size_t margin;
	if (pthread_getattr_np(pthread_self(), &attr) == 0) {
		if (pthread_attr_getstack(&attr, &low, &size) != 0) {
			low = NULL;
		}
		pthread_attr_destroy(&attr);
	}
	if (low == NULL || size == 0) {
		return 1; /* unknown: only the call counts limit */
	}
	margin = size / 8 > QVMO_STACK_MARGIN_MIN ? size / 8 : QVMO_STACK_MARGIN_MIN;
	if (margin >= size) {
		margin = size / 2;
	}
	return (uintptr_t) low + margin;
}

static int qvmo_native_stack_low(void) {
	uintptr_t floor = qvmo_stack_floor;
	if (floor == 0) {
		floor = qvmo_measure_stack_floor();
		qvmo_stack_floor = floor;
	}
	return (uintptr_t) __builtin_frame_address(0) < floor;
}

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qvmo_script_run_expired(udata)
#define DUK_USE_NATIVE_STACK_CHECK() qvmo_native_stack_low()

#include "duktape.c"

/* The watchdog's store (see ScriptRunLimit.h): 0 into the interrupt counter of the heap's
 * current thread, under the lock that every change of the current thread takes, so the
 * thread written to is the current one and alive; none when no call is under way (the next
 * call's first instruction asks anyway). From any OS thread, while the heap exists. */
void qvmo_script_poke(void *context) {
	duk_heap *heap = ((duk_hthread *) context)->heap;
	DUK_HEAP_CURR_THREAD_LOCK(heap);
	if (heap->curr_thread != NULL) {
		DUK_HTHREAD_INTCTR_SET(heap->curr_thread, 0);
	}
	DUK_HEAP_CURR_THREAD_UNLOCK(heap);
}

/* Where code run from `context` stands: the heap's current thread (`context` itself when no
 * call is under way: what the app runs next runs there) and the depth of its call stack. */
void qvmo_script_step_position(void *context, const void **thread, size_t *depth) {
	duk_hthread *thr = ((duk_hthread *) context)->heap->curr_thread;
	if (thr == NULL) {
		thr = (duk_hthread *) context;
	}
	*thread = thr;
	*depth = (size_t) thr->callstack_top;
}

/* The rule of what is bounded, asked once a run is out of time or its heap past the budget:
 * everything the engine executes and allocates is, whoever started it (compiled page
 * functions, built-ins, conversions, getters, traps, copies, joins), unless the app has
 * entered one of its own steps at (thread, depth) and the engine is still there: the same
 * thread, no call pushed deeper, nothing being compiled. A call into any function during
 * the step is bounded again. */
int qvmo_script_in_app_step(void *context, const void *thread, size_t depth) {
	duk_hthread *thr = ((duk_hthread *) context)->heap->curr_thread;
	if (thr == NULL) {
		return 0; /* outside any call: the heap's creation or end, no step's */
	}
	return (const void *) thr == thread && (size_t) thr->callstack_top == depth && thr->compile_ctx == NULL;
}

/* Own descriptors only, read in place: no getter, setter or proxy trap of the page runs. */
int qvmo_script_has_defined(void *context) {
	duk_hthread *thr = (duk_hthread *) context;
	duk_hobject *obj = duk_require_hobject(thr, -2);
	duk_hstring *key = duk_require_hstring(thr, -1);
	duk_propdesc desc;
	int depth;
	/* Far deeper than any page's chain; a chain cannot loop. */
	for (depth = 0; obj != NULL && depth < 10000; depth++) {
		if (DUK_HOBJECT_IS_PROXY(obj)) {
			return 0; /* its members need a trap */
		}
		if (duk_hobject_get_own_propdesc(thr, obj, key, &desc, DUK_GETDESC_FLAG_PUSH_VALUE)) {
			int defined = (desc.flags & DUK_PROPDESC_FLAG_ACCESSOR) != 0 || !duk_is_undefined(thr, -1);
			duk_pop(thr);
			return defined;
		}
		obj = DUK_HOBJECT_GET_PROTOTYPE(thr->heap, obj);
	}
	return 0;
}
