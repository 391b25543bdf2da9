// NSNumberFormatter: numbers to text by a Unicode number pattern such as
// "###0.#####;" or "#,##0.00%", rounding half to even on the decimal value.
#pragma once

#include <string>

// Pattern syntax: prefix, digits ("#" optional, "0" required), "," for grouping
// (group size = digits after the last ","), "." then fraction digits ("0"
// always shown, "#" shown when not zero), suffix. Text in single quotes is
// literal; "%" in the prefix or suffix multiplies by 100. A ";" starts the
// negative pattern, whose prefix and suffix replace the positive ones; without
// one a negative number gets "-" before the positive prefix.
class NSNumberFormatter {
public:
    NSNumberFormatter() { setPositiveFormat("#0"); }

    void setPositiveFormat(const std::string& pattern);
    const std::string& positiveFormat() const { return positiveFormat_; }
    void setNegativeFormat(const std::string& pattern);

    std::string stringFromNumber(double value) const;

private:
    struct Affixes {
        std::string prefix, suffix;
    };

    std::string positiveFormat_;
    Affixes positive_;
    Affixes negative_;
    bool hasNegative_ = false;
    int multiplier_ = 1;
    int minInteger_ = 1;
    int groupSize_ = 0;
    int minFraction_ = 0;
    int maxFraction_ = 0;
};
