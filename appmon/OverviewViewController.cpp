#include "appmon/OverviewViewController.h"

QV_REGISTER_CLASS(OverviewViewController, UIViewController)
