// The host filter reply: the hosts an application called, with one metric's
// value each, behind the performance list. Its rows share their fields with the
// URI filter reply's rows but for the value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"

// The fields of a host or URI row other than its value. Absent keys leave "",
// false and 0.
class AppSelectFilterRowModel {
public:
    QV_JSON_DECLARE(AppSelectFilterRowModel)
    std::string ID;  // from "id"
    std::string name;
    std::string unit;
    int64_t host_ip = 0;
    int64_t uri_id = 0;
    std::string alias;
    bool serviceFlag = false;
    std::string tmTick;
    std::string pId;
    int64_t duration_total_caller_percent = 0;
    int64_t host_id = 0;
    std::string formatValue;
    int64_t jserror_top5_uri_percent = 0;
};

// One host.
class AppSelectFilterDataModel : public AppSelectFilterRowModel {
public:
    QV_JSON_DECLARE(AppSelectFilterDataModel)
    double value = 0;
};

class AppSelectFilterModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppSelectFilterModel)
    int64_t status = 0;  // 200 success, -1 expired token
    std::vector<std::shared_ptr<AppSelectFilterDataModel>> data;
};
