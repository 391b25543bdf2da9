// Picks one of four values by the main screen: 320x480, 320x568, 375x667, any other.
#pragma once

#include "platform/ui/Geometry.h"

class IPhoneSizeTool {
public:
    // 0 on 320x480, 1 on 320x568, 2 on 375x667, 3 on any other screen.
    static int tureVersion();
    static bool greaterThan(int version) { return tureVersion() > version; }
    static bool lessThan(int version) { return tureVersion() < version; }
    static bool equel(int version) { return tureVersion() == version; }

    template <class T>
    static T pick(const T& iPhone6p, const T& iPhone6, const T& iPhone5, const T& iPhone4) {
        switch (tureVersion()) {
            case 0: return iPhone4;
            case 1: return iPhone5;
            case 2: return iPhone6;
            default: return iPhone6p;
        }
    }
    static CGRect RectWithiPhone6p(CGRect a, CGRect b, CGRect c, CGRect d) { return pick(a, b, c, d); }
    static double FloatWithiPhone6p(double a, double b, double c, double d) { return pick(a, b, c, d); }
    static CGSize SizeWithiPhone6p(CGSize a, CGSize b, CGSize c, CGSize d) { return pick(a, b, c, d); }
    static CGPoint PointWithiPhone6p(CGPoint a, CGPoint b, CGPoint c, CGPoint d) { return pick(a, b, c, d); }
};
