// The replies of the nine task lists, one family per task kind: the envelope,
// its data object (one or two arrays) and the element, one task with its figures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"

// Figures are the server's decimal text, without unit; nullopt when the member
// is missing or null, "" when the server sent "". A number becomes its text.
using QVNWFigure = std::optional<std::string>;

class QVNWPageDataPageModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWPageDataPageModel)
    int64_t ID = 0;  // "id"
    QVNWFigure name;
    QVNWFigure availability;
    QVNWFigure firstPaint;
    QVNWFigure total;
    QVNWFigure tsUser;
};

class QVNWFileDataFileModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWFileDataFileModel)
    QVNWFigure availability;
    QVNWFigure tsConnect;     // "ts_connect"
    QVNWFigure rateDownload;  // "rate_download"
    QVNWFigure name;
    QVNWFigure total;
    int64_t ID = 0;  // "id"
};

class QVNWPingDataPingModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWPingDataPingModel)
    QVNWFigure name;
    int64_t ID = 0;  // "id"
    QVNWFigure total;
    QVNWFigure packetLost;
};

class QVNWSMDataStreamModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSMDataStreamModel)
    QVNWFigure availability;
    QVNWFigure buffer;
    QVNWFigure name;
    QVNWFigure rebuffer;
    QVNWFigure total;
    int64_t ID = 0;  // "id"
};

class QVNWAffairDataTranModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAffairDataTranModel)
    int64_t ID = 0;  // "id"
    QVNWFigure name;
    QVNWFigure total;
    QVNWFigure availability;
};

// The real-device elements that carry the same members as their ordinary twins.
#define QVNW_TWIN_ELEMENT(Class, Twin) \
    class Class : public Twin {        \
    public:                            \
        QV_JSON_DECLARE(Class)         \
    };
QVNW_TWIN_ELEMENT(QVNWRMPageDataMobilePageModel, QVNWPageDataPageModel)
QVNW_TWIN_ELEMENT(QVNWRMFileDataFileModel, QVNWFileDataFileModel)
QVNW_TWIN_ELEMENT(QVNWRMPingDataMobilePingModel, QVNWPingDataPingModel)
#undef QVNW_TWIN_ELEMENT

// Also carries the page figures, which the list does not show.
class QVNWRMAffairDataTranModel : public QVNWAffairDataTranModel {
public:
    QV_JSON_DECLARE(QVNWRMAffairDataTranModel)
    QVNWFigure firstPaint;
    QVNWFigure tsUser;
};

// Data objects: an array that is missing, null or not an array is empty, as
// is an empty one; elements that are no object are skipped.
class QVNWPageDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWPageDataModel)
    std::vector<std::shared_ptr<QVNWPageDataPageModel>> basePage;
    std::vector<std::shared_ptr<QVNWPageDataPageModel>> fullPage;
};

class QVNWFileDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWFileDataModel)
    std::vector<std::shared_ptr<QVNWFileDataFileModel>> file;
};

class QVNWPingDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWPingDataModel)
    std::vector<std::shared_ptr<QVNWPingDataPingModel>> ping;
};

class QVNWSMDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSMDataModel)
    std::vector<std::shared_ptr<QVNWSMDataStreamModel>> stream;
};

class QVNWAffairDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAffairDataModel)
    std::vector<std::shared_ptr<QVNWAffairDataTranModel>> tran;
};

// Real-device page tasks, read from "baseMobilePage" and "fullMobilePage".
class QVNWRMPageDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWRMPageDataModel)
    std::vector<std::shared_ptr<QVNWRMPageDataMobilePageModel>> baseMobilePage;
    std::vector<std::shared_ptr<QVNWRMPageDataMobilePageModel>> fullMobilePage;
};

class QVNWRMFileDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWRMFileDataModel)
    std::vector<std::shared_ptr<QVNWRMFileDataFileModel>> mobileFile;
};

class QVNWRMPingDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWRMPingDataModel)
    std::vector<std::shared_ptr<QVNWRMPingDataMobilePingModel>> mobilePing;
};

class QVNWRMAffairDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWRMAffairDataModel)
    std::vector<std::shared_ptr<QVNWRMAffairDataTranModel>> mobileTran;
};

// An envelope: the reply status and its data object, null when the reply has
// none or it is no object.
#define QVNW_REPLY(Class, Base, Data) \
    class Class : public Base {        \
    public:                            \
        QV_JSON_DECLARE(Class)         \
        int64_t status = 0;            \
        std::shared_ptr<Data> data;    \
    };

// status: 200 data; 400 the tasks have expired or been disabled (no data);
// -2 the network key has expired.
QVNW_REPLY(QVNWPageModel, BaseModel, QVNWPageDataModel)
QVNW_REPLY(QVNWFileModel, BaseModel, QVNWFileDataModel)
QVNW_REPLY(QVNWPingModel, BaseModel, QVNWPingDataModel)
QVNW_REPLY(QVNWSMModel, BaseModel, QVNWSMDataModel)
QVNW_REPLY(QVNWAffairModel, BaseModel, QVNWAffairDataModel)
QVNW_REPLY(QVNWRMPageModel, BaseModel, QVNWRMPageDataModel)
QVNW_REPLY(QVNWRMFileModel, BaseModel, QVNWRMFileDataModel)
QVNW_REPLY(QVNWRMPingModel, BaseModel, QVNWRMPingDataModel)
QVNW_REPLY(QVNWRMAffairModel, BaseModel, QVNWRMAffairDataModel)
