/*
 * Binds the URI reply's JSON fields, reusing the shared row's list.
 */
#include "appmon/AppSelectFilterUriModel.h"

QV_JSON_DEFINE_DERIVED(AppSelectFilterUriDataModel, AppSelectFilterRowModel, QV_FIELD(value))
QV_JSON_DEFINE(AppSelectFilterUriModel, QV_FIELD(status), QV_FIELD(data))
