// The task search's reply: the tasks of every kind whose name matches, in
// eleven arrays, one per kind of task and page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/BaseModel.h"
#include "netmon/QVNWTaskListModels.h"

// Page tasks: full and basic, ordinary and real-device.
class QVNWSearchDataFullpageModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataFullpageModel)
    int64_t ID = 0;  // "id"
    QVNWFigure availability;
    QVNWFigure tsUser;
    QVNWFigure name;
    QVNWFigure firstPaint;
    QVNWFigure total;
};

class QVNWSearchDataFileModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataFileModel)
    int64_t ID = 0;  // "id"
    QVNWFigure availability;
    QVNWFigure tsConnect;     // "ts_connect"
    QVNWFigure rateDownload;  // "rate_download"
    QVNWFigure name;
    QVNWFigure total;
};

class QVNWSearchDataPingModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataPingModel)
    int64_t ID = 0;  // "id"
    QVNWFigure packetLost;
    QVNWFigure name;
    QVNWFigure total;
};

class QVNWSearchDataStreamModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataStreamModel)
    int64_t ID = 0;  // "id"
    QVNWFigure availability;
    QVNWFigure buffer;
    QVNWFigure name;
    QVNWFigure rebuffer;
    QVNWFigure total;
};

class QVNWSearchDataTranModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataTranModel)
    int64_t ID = 0;  // "id"
    QVNWFigure availability;
    QVNWFigure name;
    QVNWFigure total;
};

// The elements with the same members as another.
#define QVNW_SEARCH_TWIN(Class, Twin) \
    class Class : public Twin {       \
    public:                           \
        QV_JSON_DECLARE(Class)        \
    };
QVNW_SEARCH_TWIN(QVNWSearchDataBasepageModel, QVNWSearchDataFullpageModel)
QVNW_SEARCH_TWIN(QVNWSearchDataFullMobilePageModel, QVNWSearchDataFullpageModel)
QVNW_SEARCH_TWIN(QVNWSearchDataBaseMobilePageModel, QVNWSearchDataFullpageModel)
QVNW_SEARCH_TWIN(QVNWSearchDataMobileFileModel, QVNWSearchDataFileModel)
QVNW_SEARCH_TWIN(QVNWSearchDataMobilepingModel, QVNWSearchDataPingModel)
QVNW_SEARCH_TWIN(QVNWSearchDataMobiletranModel, QVNWSearchDataTranModel)
#undef QVNW_SEARCH_TWIN

// An array that is missing, null or no array is empty; elements that are no
// object are skipped.
class QVNWSearchDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchDataModel)
    template <class T>
    using List = std::vector<std::shared_ptr<T>>;
    List<QVNWSearchDataMobiletranModel> mobileTran;
    List<QVNWSearchDataPingModel> ping;
    List<QVNWSearchDataStreamModel> stream;
    List<QVNWSearchDataBasepageModel> basePage;
    List<QVNWSearchDataFileModel> file;
    List<QVNWSearchDataMobileFileModel> mobileFile;
    List<QVNWSearchDataTranModel> tran;
    List<QVNWSearchDataFullpageModel> fullPage;
    List<QVNWSearchDataMobilepingModel> mobilePing;
    List<QVNWSearchDataBaseMobilePageModel> baseMobilePage;
    List<QVNWSearchDataFullMobilePageModel> fullMobilePage;
};

// status: 200 results; -2 the network key has expired.
class QVNWSearchModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWSearchModel)
    int64_t status = 0;
    std::shared_ptr<QVNWSearchDataModel> data;  // null when the reply has none
};
