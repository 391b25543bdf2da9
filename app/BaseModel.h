// BaseModel: the base of reply models. It declares no members; a model lists
// its own with the JSON mapper (QV_JSON_DECLARE / QV_JSON_DEFINE) and so is
// archivable with no code of its own: every declared member under its name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/kits/JsonModel.h"
#include "platform/runtime/NSObject.h"

class BaseModel : public NSObject {
    QV_OBJECT(BaseModel)
public:
    QV_JSON_DECLARE(BaseModel)

    // The archive of a model: its declared members under their own names.
    template <class M>
    static std::string encodeWithCoder(const M& model) {
        return platform::archiveModel(model);
    }
    // A model read back from its archive; nullptr (reason in *error) for text
    // that is no archive. Members the archive lacks keep their defaults.
    template <class M>
    static std::shared_ptr<M> initWithCoder(std::string_view archive, std::string* error = nullptr) {
        return platform::unarchiveModel<M>(archive, error);
    }
};
