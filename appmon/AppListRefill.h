// The search copy's refill from one application-list reply, as the list request's
// reply callback runs it.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace AppListRefill {

// In one transaction: wipes the copy and, when the reply's "status" reads "200"
// (number or text), stores its "data" entries in reply order. Of two entries with
// one id the first stays; entries that are not objects, a "data" that is not an
// array, and entries the table refuses (no id, no name) are skipped. Figures are
// taken only for "dataStatus" 2 with "appStatus" 1 or more. Any other failure (a
// full disk) rolls it all back: the copy stays as it was and the error comes back.
platform::Result<void> applyListReply(const platform::PlistValue& reply);

}  // namespace AppListRefill
