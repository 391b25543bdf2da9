#include "app/BaseModel.h"

QV_REGISTER_CLASS(BaseModel, NSObject)
QV_JSON_DEFINE(BaseModel)
