// The URI filter reply: the URIs of one host, behind the URI drop-down of the
// performance tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"
#include "appmon/AppSelectFilterModel.h"

// One URI; the tree page also builds one for the host's own row.
class AppSelectFilterUriDataModel : public AppSelectFilterRowModel {
public:
    QV_JSON_DECLARE(AppSelectFilterUriDataModel)
    std::string value;  // text, unlike the host row's number
};

class AppSelectFilterUriModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppSelectFilterUriModel)
    int64_t status = 0;  // 200 success
    std::vector<std::shared_ptr<AppSelectFilterUriDataModel>> data;
};
