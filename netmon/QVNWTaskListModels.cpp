#include "netmon/QVNWTaskListModels.h"

QV_JSON_DEFINE(QVNWPageDataPageModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name), QV_FIELD(availability),
               QV_FIELD(firstPaint), QV_FIELD(total), QV_FIELD(tsUser))
QV_JSON_DEFINE(QVNWFileDataFileModel, QV_FIELD(availability), QV_FIELD_KEY(tsConnect, "ts_connect"),
               QV_FIELD_KEY(rateDownload, "rate_download"), QV_FIELD(name), QV_FIELD(total), QV_FIELD_KEY(ID, "id"))
QV_JSON_DEFINE(QVNWPingDataPingModel, QV_FIELD(name), QV_FIELD_KEY(ID, "id"), QV_FIELD(total), QV_FIELD(packetLost))
QV_JSON_DEFINE(QVNWSMDataStreamModel, QV_FIELD(availability), QV_FIELD(buffer), QV_FIELD(name), QV_FIELD(rebuffer),
               QV_FIELD(total), QV_FIELD_KEY(ID, "id"))
QV_JSON_DEFINE(QVNWAffairDataTranModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name), QV_FIELD(total),
               QV_FIELD(availability))
QV_JSON_DEFINE_DERIVED(QVNWRMPageDataMobilePageModel, QVNWPageDataPageModel)
QV_JSON_DEFINE_DERIVED(QVNWRMFileDataFileModel, QVNWFileDataFileModel)
QV_JSON_DEFINE_DERIVED(QVNWRMPingDataMobilePingModel, QVNWPingDataPingModel)
QV_JSON_DEFINE_DERIVED(QVNWRMAffairDataTranModel, QVNWAffairDataTranModel, QV_FIELD(firstPaint), QV_FIELD(tsUser))

QV_JSON_DEFINE(QVNWPageDataModel, QV_FIELD(basePage), QV_FIELD(fullPage))
QV_JSON_DEFINE(QVNWFileDataModel, QV_FIELD(file))
QV_JSON_DEFINE(QVNWPingDataModel, QV_FIELD(ping))
QV_JSON_DEFINE(QVNWSMDataModel, QV_FIELD(stream))
QV_JSON_DEFINE(QVNWAffairDataModel, QV_FIELD(tran))
QV_JSON_DEFINE(QVNWRMPageDataModel, QV_FIELD(baseMobilePage), QV_FIELD(fullMobilePage))
QV_JSON_DEFINE(QVNWRMFileDataModel, QV_FIELD(mobileFile))
QV_JSON_DEFINE(QVNWRMPingDataModel, QV_FIELD(mobilePing))
QV_JSON_DEFINE(QVNWRMAffairDataModel, QV_FIELD(mobileTran))

QV_JSON_DEFINE(QVNWPageModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWFileModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWPingModel, QV_FIELD(data), QV_FIELD(status))
QV_JSON_DEFINE(QVNWSMModel, QV_FIELD(data), QV_FIELD(status))
QV_JSON_DEFINE(QVNWAffairModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWRMPageModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWRMFileModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWRMPingModel, QV_FIELD(data), QV_FIELD(status))
QV_JSON_DEFINE(QVNWRMAffairModel, QV_FIELD(status), QV_FIELD(data))
