#include "netmon/QVNWSearchModels.h"

QV_JSON_DEFINE(QVNWSearchDataFullpageModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(availability), QV_FIELD(tsUser),
               QV_FIELD(name), QV_FIELD(firstPaint), QV_FIELD(total))
QV_JSON_DEFINE(QVNWSearchDataFileModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(availability),
               QV_FIELD_KEY(tsConnect, "ts_connect"), QV_FIELD_KEY(rateDownload, "rate_download"), QV_FIELD(name),
               QV_FIELD(total))
QV_JSON_DEFINE(QVNWSearchDataPingModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(packetLost), QV_FIELD(name),
               QV_FIELD(total))
QV_JSON_DEFINE(QVNWSearchDataStreamModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(availability), QV_FIELD(buffer),
               QV_FIELD(name), QV_FIELD(rebuffer), QV_FIELD(total))
QV_JSON_DEFINE(QVNWSearchDataTranModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(availability), QV_FIELD(name),
               QV_FIELD(total))
QV_JSON_DEFINE_DERIVED(QVNWSearchDataBasepageModel, QVNWSearchDataFullpageModel)
QV_JSON_DEFINE_DERIVED(QVNWSearchDataFullMobilePageModel, QVNWSearchDataFullpageModel)
QV_JSON_DEFINE_DERIVED(QVNWSearchDataBaseMobilePageModel, QVNWSearchDataFullpageModel)
QV_JSON_DEFINE_DERIVED(QVNWSearchDataMobileFileModel, QVNWSearchDataFileModel)
QV_JSON_DEFINE_DERIVED(QVNWSearchDataMobilepingModel, QVNWSearchDataPingModel)
QV_JSON_DEFINE_DERIVED(QVNWSearchDataMobiletranModel, QVNWSearchDataTranModel)

QV_JSON_DEFINE(QVNWSearchDataModel, QV_FIELD(mobileTran), QV_FIELD(ping), QV_FIELD(stream), QV_FIELD(basePage),
               QV_FIELD(file), QV_FIELD(mobileFile), QV_FIELD(tran), QV_FIELD(fullPage), QV_FIELD(mobilePing),
               QV_FIELD(baseMobilePage), QV_FIELD(fullMobilePage))
QV_JSON_DEFINE(QVNWSearchModel, QV_FIELD(status), QV_FIELD(data))
