#include "netmon/QVNWSummaryModels.h"

QV_JSON_DEFINE(QVNWAffairDetailDataPageSeqModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name), QV_FIELD(availability),
               QV_FIELD(tsUser), QV_FIELD(total), QV_FIELD(firstPaint))
QV_JSON_DEFINE(QVNWAffairDetailDataModel, QV_FIELD(pageSeq))
QV_JSON_DEFINE(QVNWAffairDetailModel, QV_FIELD(status), QV_FIELD(data))

QV_JSON_DEFINE(QVNWSummaryPageDataContentModel, QV_FIELD_KEY(rateDownload, "rate_download"),
               QV_FIELD_KEY(contEleTotal, "cont_ele_total"), QV_FIELD_KEY(byteTotal, "byte_total"))
QV_JSON_DEFINE(QVNWSummaryPageDataNetModel, QV_FIELD_KEY(tsConnect, "ts_connect"), QV_FIELD_KEY(tsDns, "ts_dns"),
               QV_FIELD_KEY(tsFirstPacket, "ts_first_packet"))
QV_JSON_DEFINE_DERIVED(QVNWSummaryStreamDataNetModel, QVNWSummaryPageDataNetModel)
QV_JSON_DEFINE(QVNWSummaryPageDataModel, QV_FIELD(content), QV_FIELD(net), QV_FIELD(name))
QV_JSON_DEFINE(QVNWSummaryStreamDataFlowModel, QV_FIELD(fluency), QV_FIELD_KEY(playInFiveS, "play_in_5s"),
               QV_FIELD_KEY(firstRun, "ts_conAndBuf"))
QV_JSON_DEFINE(QVNWSummaryStreamDataModel, QV_FIELD(net), QV_FIELD(name), QV_FIELD(flow))
QV_JSON_DEFINE(QVNWSummaryPingDataModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(packetLost), QV_FIELD(name),
               QV_FIELD(total))

QV_JSON_DEFINE(QVNWSummaryPageModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWSummaryStreamModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWSummaryPingModel, QV_FIELD(status), QV_FIELD(data))
