/*
 * Binds the host filter reply's JSON fields to its models. Hosts build on the shared row's list
 * and add a numeric value.
 */
#include "appmon/AppSelectFilterModel.h"

// Only the identifier needs its key spelled out, as "id".
QV_JSON_DEFINE(AppSelectFilterRowModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name), QV_FIELD(unit), QV_FIELD(host_ip),
               QV_FIELD(uri_id), QV_FIELD(alias), QV_FIELD(serviceFlag), QV_FIELD(tmTick), QV_FIELD(pId),
               QV_FIELD(duration_total_caller_percent), QV_FIELD(host_id), QV_FIELD(formatValue),
               QV_FIELD(jserror_top5_uri_percent))
QV_JSON_DEFINE_DERIVED(AppSelectFilterDataModel, AppSelectFilterRowModel, QV_FIELD(value))
QV_JSON_DEFINE(AppSelectFilterModel, QV_FIELD(status), QV_FIELD(data))
