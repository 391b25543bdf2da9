#include "netmon/QVNWTaskListViewModels.h"

#include "app/ViewModelFetch.h"
#include "netmon/QVNWTaskNetManager.h"

template <class Kind>
const std::shared_ptr<BaseViewModel::Rows>& QVNWTaskListViewModel<Kind>::rows(int64_t section) const {
    if (kSections == 1 || section == 0) return const_cast<QVNWTaskListViewModel*>(this)->dataArr();
    if (!secondSection_) secondSection_ = std::make_shared<Rows>();
    return secondSection_;
}

template <class Kind>
std::shared_ptr<typename Kind::Element> QVNWTaskListViewModel<Kind>::elementForRow(int64_t row,
                                                                                   int64_t section) const {
    const auto& list = *rows(section);
    if (row < 0 || row >= static_cast<int64_t>(list.size())) return nullptr;
    // Only elements of the kind are ever stored.
    return std::static_pointer_cast<Element>(list[static_cast<size_t>(row)]);
}

template <class Kind>
void QVNWTaskListViewModel<Kind>::getDataWithStartDate(const std::optional<std::string>& startDate,
                                                        CompletionHandler handler) {
    ViewModelFetch::run<BaseModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getTaskListWithStartDate(startDate, Kind::kind, completion);
        },
        [](QVNWTaskListViewModel& vm, const BaseModel& model) -> std::optional<NSError> {
            const auto* reply = dynamic_cast<const typename Kind::Reply*>(&model);
            if (!reply) return ViewModelFetch::notAnObject();
            vm.status = reply->status;
            // 400 is the expired or disabled tasks' reply: the list empties.
            if (reply->status != 200 && reply->status != 400) return std::nullopt;
            for (int64_t section = 0; section < kSections; ++section) {
                auto& list = *vm.rows(section);
                list.clear();
                if (!reply->data) continue;
                for (const auto& element : (*reply->data).*Kind::arrays[static_cast<size_t>(section)]) {
                    if (element) list.push_back(element);
                }
            }
            return std::nullopt;
        },
        std::move(handler));
}

template class QVNWTaskListViewModel<QVNWPageListKind>;
template class QVNWTaskListViewModel<QVNWFileListKind>;
template class QVNWTaskListViewModel<QVNWPingListKind>;
template class QVNWTaskListViewModel<QVNWStreamListKind>;
template class QVNWTaskListViewModel<QVNWAffairListKind>;
template class QVNWTaskListViewModel<QVNWRMPageListKind>;
template class QVNWTaskListViewModel<QVNWRMFileListKind>;
template class QVNWTaskListViewModel<QVNWRMPingListKind>;
template class QVNWTaskListViewModel<QVNWRMAffairListKind>;

template <> QV_REGISTER_CLASS(QVNWPageListViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWFileListViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWPingListViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWStreamListViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWAffairViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWRMPageViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWRMFileViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWRMPingViewModel, BaseViewModel)
template <> QV_REGISTER_CLASS(QVNWRMAffairViewModel, BaseViewModel)
