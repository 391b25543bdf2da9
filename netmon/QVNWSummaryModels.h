// The replies of a task's detail screens: a transaction's page list and the
// header figures of the intelligence summaries (page, file download and one
// page of a transaction share a reply; Ping and stream have their own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"
#include "app/BaseViewModel.h"
#include "netmon/QVNWTaskListModels.h"

class QVNWAffairDetailDataPageSeqModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAffairDetailDataPageSeqModel)
    int64_t ID = 0;  // "id": the page's id within its transaction
    QVNWFigure name;
    QVNWFigure availability;
    QVNWFigure tsUser;
    QVNWFigure total;
    QVNWFigure firstPaint;
};

class QVNWAffairDetailDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAffairDetailDataModel)
    std::vector<std::shared_ptr<QVNWAffairDetailDataPageSeqModel>> pageSeq;
};

QVNW_REPLY(QVNWAffairDetailModel, BaseModel, QVNWAffairDetailDataModel)

// The server's keys are the member names in lower case with "_" before each
// former capital ("ts_dns"); a member named like the property is not read.
class QVNWSummaryPageDataContentModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryPageDataContentModel)
    QVNWFigure rateDownload;
    QVNWFigure contEleTotal;
    QVNWFigure byteTotal;
};

// Also the stream summary's network part.
class QVNWSummaryPageDataNetModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryPageDataNetModel)
    QVNWFigure tsConnect;
    QVNWFigure tsDns;
    QVNWFigure tsFirstPacket;
};

class QVNWSummaryStreamDataNetModel : public QVNWSummaryPageDataNetModel {
public:
    QV_JSON_DECLARE(QVNWSummaryStreamDataNetModel)
};

class QVNWSummaryPageDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryPageDataModel)
    std::shared_ptr<QVNWSummaryPageDataContentModel> content;  // null without "content"
    std::shared_ptr<QVNWSummaryPageDataNetModel> net;
    QVNWFigure name;
};

class QVNWSummaryStreamDataFlowModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryStreamDataFlowModel)
    QVNWFigure fluency;
    QVNWFigure playInFiveS;  // "play_in_5s"
    QVNWFigure firstRun;     // "ts_conAndBuf"
};

class QVNWSummaryStreamDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryStreamDataModel)
    std::shared_ptr<QVNWSummaryStreamDataNetModel> net;
    QVNWFigure name;
    std::shared_ptr<QVNWSummaryStreamDataFlowModel> flow;
};

class QVNWSummaryPingDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWSummaryPingDataModel)
    int64_t ID = 0;  // "id"
    QVNWFigure packetLost;
    QVNWFigure name;
    QVNWFigure total;
};

// The summaries are view models by descent only; none of that is used.
QVNW_REPLY(QVNWSummaryPageModel, BaseViewModel, QVNWSummaryPageDataModel)
QVNW_REPLY(QVNWSummaryStreamModel, BaseViewModel, QVNWSummaryStreamDataModel)
QVNW_REPLY(QVNWSummaryPingModel, BaseViewModel, QVNWSummaryPingDataModel)
