// The network key fetch of the sign-in and the launch: keeps the last reply's
// key, product identifier, joined time ranges and status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"

class QVNWAuthKeyViewModel : public BaseViewModel {
public:
    std::string authKey;
    int64_t ID = 0;
    std::string timeList;  // joined by ","
    int64_t status = 0;
    // Whether the last reply carried the key record.
    bool hasRecord = false;
    // Set from a reply without transport error, whatever its status; a reply
    // without "data" leaves the key, identifier and time list as they were.
    void getDataFromNetCompleteHandle(CompletionHandler done);

    // What the caller stores for a status: 200 the key, the product and its
    // time ranges with "netWorkPermissions" NO; 100 or 101 "netWorkPermissions"
    // YES. False (nothing stored) for any other status, and for a 200 without
    // the key record, which must not wipe the stored key.
    bool storeOutcome() const;
};

// 100 and 101: the account has no network product.
bool isNoNetworkProductStatus(int64_t status);
// Marks the account as one without the network product ("netWorkPermissions" YES).
void storeNoNetworkProduct();

// "a,b,c" as its labels; an empty text gives no label.
std::vector<std::string> splitTimeList(const std::string& joined);
