// What the run-limit tests' page loops go over, made by the page's own scripts: a fill that a
// run's limit cuts on a slow machine keeps what it made, and the next run goes on from there,
// so the materials are made on any machine, in runs of their own.
#pragma once

#include <cstdio>
#include <string>

#include "platform/kits/ScriptContext.h"
#include "tests/support/PageThreads.h"

namespace qvtest {

struct PageMaterial {
    const char* setUp;  // declares the material and `made`, the count made so far
    const char* fill;   // makes the rest from `made` on; may be run again after a cut
};

// An object of 300,000 members, an array of 500,000 numbers (and a function `f` to apply to
// it), a chain of 9,990 objects made by Object.create over one that has `x`: well inside the
// heap's budget, each.
inline const PageMaterial kObjectOf300000Members{"var o = {}, made = 0;",
                                                 "for (; made < 300000; made++) o['k' + made] = made;"};
inline const PageMaterial kArrayOf500000Numbers{"var a = [], made = 0; function f() {}",
                                                "for (; made < 500000; made++) a[made] = made;"};
// An object whose 300,000 index keys were written in descending order: the enumerator puts
// them in ascending order.
inline const PageMaterial kObjectOfDescendingIndexKeys{"var o = {}, made = 0;",
                                                       "for (; made < 300000; made++) o[300000 - made] = made;"};
inline const PageMaterial kChainOf9990Objects{"var p = { x: 1 }, made = 0;",
                                              "for (; made < 9990; made++) p = Object.create(p);"};

// Makes `material` in `context` as page scripts; false when its set-up failed or a thousand
// runs of its fill did not finish it. A run a loaded machine's page thread did not answer in
// time is given up, and the context refuses calls until that run has ended: each run after a
// failed one waits for the context to answer again.
// Says on stderr which step failed, and how far the fill got: a context that refused every
// call at once fails in moments, one whose fill was cut every time in minutes.
inline bool makePageMaterial(platform::ScriptContext& context, const PageMaterial& material) {
    if (!runUntilItRuns(context, material.setUp)) {
        std::fprintf(stderr, "materials: the set-up failed\n");
        return false;
    }
    for (int run = 0; run < 1000; ++run) {
        if (run > 0 && !answersAgain(context)) {
            std::fprintf(stderr, "materials: the context stopped answering after %d runs of the fill\n", run);
            return false;
        }
        if (context.runPageScript(material.fill, "http://127.0.0.1/materials.js")) return true;
    }
    const auto made = context.global("made").toString();
    std::fprintf(stderr, "materials: a thousand runs of the fill left made = %s\n", made ? made->c_str() : "?");
    return false;
}

}  // namespace qvtest
