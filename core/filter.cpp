/*
 * Setters build a complete parameter set in a local copy and hand it to apply, which alone stores
 * it and runs the redesign. Each call thus redesigns at most once, however many slots change.
 * Copying between filters matches slots by parameter id, not index.
 */
#include "core/filter.h"

namespace Dsp {

Filter::~Filter() = default;

void Filter::apply(const Params& parameters) {
    // Kept because params is overwritten before doSetParams can throw.
    const Params previous = params;
    params = parameters;
    try {
        doSetParams(params);
    } catch (...) {
        params = previous;
        throw;
    }
}

void Filter::setParam(int paramIndex, double nativeValue) {
    Params p = params;
    p[paramIndex] = nativeValue;
    apply(p);
}

Params Filter::getDefaultParams() const {
    Params p;
    p.clear();
    for (int i = 0; i < getNumParams(); ++i) p[i] = getParamInfo(i).getDefaultValue();
    return p;
}

int Filter::findParamId(int paramId) {
    // Scans downwards, so of two slots sharing an id the higher index wins.
    for (int i = getNumParams() - 1; i >= 0; --i)
        if (static_cast<int>(getParamInfo(i).getId()) == paramId) return i;
    return -1;
}

void Filter::setParamById(int paramId, double nativeValue) {
    const int index = findParamId(paramId);
    if (index >= 0) setParam(index, nativeValue);
}

void Filter::copyParamsFrom(const Filter* other) {
    // With a null other, these defaults are still applied.
    Params p = getDefaultParams();
    if (other) {
        for (int i = 0; i < getNumParams(); ++i) {
            const ParamInfo info = getParamInfo(i);
            for (int j = 0; j < other->getNumParams(); ++j) {
                if (other->getParamInfo(j).getId() == info.getId()) {
                    p[i] = info.clamp(other->getParam(j));
                    break;
                }
            }
        }
    }
    apply(p);
}

void Filter::setParams(const Params& parameters) { apply(parameters); }

}  // namespace Dsp
