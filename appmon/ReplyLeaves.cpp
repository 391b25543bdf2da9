#include "appmon/ReplyLeaves.h"

#include "platform/kits/JsonLenient.h"

namespace ReplyLeaves {

namespace {

platform::JsonScalar scalarOf(const platform::PlistValue& value) {
    using platform::JsonScalar;
    if (auto* s = value.stringValue()) return JsonScalar::ofText(*s);
    if (auto* i = value.integerValue()) return JsonScalar::ofInteger(*i);
    if (auto* d = value.doubleValue()) return JsonScalar::ofDouble(*d);
    if (auto* b = value.boolValue()) return JsonScalar::ofBool(*b);
    return JsonScalar::null();
}

}  // namespace

std::optional<std::string> textOf(const platform::PlistValue& value) { return platform::jsonToText(scalarOf(value)); }

std::optional<int64_t> integerOf(const platform::PlistValue& value) {
    return platform::jsonToInteger(scalarOf(value));
}

std::optional<double> doubleOf(const platform::PlistValue& value) { return platform::jsonToDouble(scalarOf(value)); }

}  // namespace ReplyLeaves
