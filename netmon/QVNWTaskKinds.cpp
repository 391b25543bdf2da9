#include "netmon/QVNWTaskKinds.h"

#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UINavigationController.h"

namespace QVNWTaskKinds {

namespace {
namespace T = QVNWTaskPageText;
}  // namespace

const std::array<Kind, 9>& all() {
    static const std::array<Kind, 9> kinds{{
        {0, {{"#629562", T::fullPageRow}, {"#969661", T::basePageRow}}, Figures::Page, false, 0},
        {1, {{"#9493c6", T::fileRow}}, Figures::File, false, 0},
        {2, {{"#7196cd", T::pingRow}}, Figures::Ping, false, 0},
        {3, {{"#c494c1", T::streamRow}}, Figures::Stream, false, 0},
        {4, {{"#619495", T::affairRow}}, Figures::Transaction, true, 0},
        {5, {{"#eac95d", T::rmFullPageRow}, {"#a28685", T::rmBasePageRow}}, Figures::Page, false, 0},
        {6, {{"#9569aa", T::rmFileRow}}, Figures::File, false, 0},
        {7, {{"#c89660", T::rmPingRow}}, Figures::Ping, false, 0},
        {8, {{"#c89595", T::rmAffairRow}}, Figures::Transaction, true, 1},
    }};
    return kinds;
}

const std::vector<const char*>& captions(Figures figures) {
    static const std::vector<const char*> page{T::totalDownload, T::firstPaint, T::firstScreen, T::availability};
    static const std::vector<const char*> file{T::totalDownload, T::connect, T::downloadRate, T::availability};
    static const std::vector<const char*> ping{T::latency, T::packetLoss};
    static const std::vector<const char*> stream{T::wait, T::buffer, T::rebuffer, T::availability};
    static const std::vector<const char*> transaction{T::totalDownload, T::availability};
    switch (figures) {
        case Figures::Page: return page;
        case Figures::File: return file;
        case Figures::Ping: return ping;
        case Figures::Stream: return stream;
        case Figures::Transaction: return transaction;
    }
    return page;
}

void fillCard(QVNWTaskListCell& cell, const Kind& kind, size_t list, int64_t row, const std::string& name,
              const std::function<std::string(size_t column)>& value) {
    const List& look = kind.lists.at(list < kind.lists.size() ? list : 0);
    auto colour = UIColor_Extension::colorFromHexCode(look.colour);
    cell.colorLabel()->setBackgroundColor(colour);
    cell.taskMonitorNameLabel()->setText(std::string(look.rowLabel) + std::to_string(row + 1));
    cell.taskMonitorNameLabel()->setTextColor(colour);
    cell.titleLabel()->setText(name);
    using Getter = std::shared_ptr<UILabel> (QVNWTaskListCell::*)();
    static constexpr Getter kCaptions[] = {&QVNWTaskListCell::subtitleLb1, &QVNWTaskListCell::subtitleLb2,
                                           &QVNWTaskListCell::subtitleLb3, &QVNWTaskListCell::subtitleLb4};
    static constexpr Getter kValues[] = {&QVNWTaskListCell::valueLb1, &QVNWTaskListCell::valueLb2,
                                         &QVNWTaskListCell::valueLb3, &QVNWTaskListCell::valueLb4};
    const auto& columns = captions(kind.figures);
    for (size_t k = 0; k < columns.size() && k < std::size(kCaptions); ++k) {
        (cell.*kCaptions[k])()->setText(columns[k]);
        (cell.*kValues[k])()->setText(value(k));
    }
}

void open(UIViewController& from, const Kind& kind, int64_t id, std::string name) {
    auto store = NSUserDefaults::standardUserDefaults();
    std::shared_ptr<UIViewController> detail;
    if (kind.transaction) {
        detail = QVNWAffairDetailViewController::initWithTargetId(id, std::move(name));
        store->setInteger(id, QVKey::taskAffairId);
        store->setInteger(kind.affairPageType, QVKey::affairPageType);
    } else {
        detail = QVNWTaskDetailViewController::initWithTargetId(id, std::move(name), kind.kind);
        store->setInteger(id, QVKey::taskDetailId);
        store->setInteger(kind.kind, QVKey::TaskSummaryType);
    }
    store->synchronize();
    if (auto nav = from.navigationController()) nav->pushViewController(detail, true);
}

}  // namespace QVNWTaskKinds
