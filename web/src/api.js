// The module's documented interface over the raw bindings: parameter objects in, typed arrays
// out, refusals as Error objects with the library's message, handles that refuse use after
// delete(). Runs inside the module factory, where `Module` is the module being made.
(function () {
    // Throws the refusal the last raw call left, if any.
    function checked(result) {
        const message = Module["rawError"]();
        if (message) throw new Error(message);
        return result;
    }

    function namesOf(which) {
        return Module["rawNames"](which);
    }

    // A running filter. Embind objects are not garbage collected: delete() frees the handle.
    function Filter(raw) {
        this._raw = raw;
        this._channels = raw.channels();
        this._stage = null;
    }
    Filter.prototype._live = function () {
        if (!this._raw) throw new Error("this filter has been deleted");
        return this._raw;
    };
    Object.defineProperty(Filter.prototype, "sections", {
        get: function () {
            return checked(this._live().sections());
        },
    });
    Object.defineProperty(Filter.prototype, "polesZeros", {
        get: function () {
            return checked(this._live().polesZeros());
        },
    });
    Object.defineProperty(Filter.prototype, "channels", {
        get: function () {
            return this._live().channels();
        },
    });
    Object.defineProperty(Filter.prototype, "sampleRate", {
        get: function () {
            return this._live().rate();
        },
    });
    Object.defineProperty(Filter.prototype, "parameters", {
        get: function () {
            return checked(this._live().parameters());
        },
    });
    Object.defineProperty(Filter.prototype, "structure", {
        get: function () {
            return this._live().structure();
        },
    });
    Object.defineProperty(Filter.prototype, "rampFramesLeft", {
        get: function () {
            return this._live().rampFramesLeft();
        },
    });
    Filter.prototype.response = function (frequenciesHz) {
        return checked(this._live().response(frequenciesHz));
    };
    // Typed arrays of the filter's shape are copied in and out of the module's memory here, by
    // their own copies (a call of 128 frames costs a few embind values, not a dozen); any other
    // input goes to the binding, which takes plain arrays too and refuses with its message.
    function isTyped(a) {
        return a instanceof Float64Array || a instanceof Float32Array;
    }
    // kind as the binding's stage: 0 planar channels of equal length, 1 one Float64Array, 2 one
    // Float32Array. The place is kept while the filter's calls keep the binding's buffers (the
    // binding's own process may move them); the view is made anew when the memory has grown.
    Filter.prototype._staged = function (kind, length) {
        const heap = kind === 2 ? Module["HEAPF32"] : Module["HEAPF64"];
        let s = this._stage;
        if (!s || s.kind !== kind || s.length !== length || s.view.buffer !== heap.buffer) {
            const at = this._live().stage(kind, length);
            s = this._stage = { kind, length, view: new heap.constructor(heap.buffer, at, length) };
        }
        return s.view;
    };
    Filter.prototype.process = function (samples) {
        const raw = this._live();
        let kind = -1;
        if (samples instanceof Float64Array) kind = 1;
        else if (samples instanceof Float32Array) kind = 2;
        else if (Array.isArray(samples) && samples.length === this._channels) {
            kind = 0;
            for (const a of samples)
                if (!isTyped(a) || a.length !== samples[0].length) kind = -1;
        }
        if (kind < 0) {
            this._stage = null;
            checked(raw.process(samples));
            return samples;
        }
        const arrays = kind === 0 ? samples : [samples];
        const frames = arrays[0].length;
        const memory = this._staged(kind, arrays.length * frames);
        for (let c = 0; c < arrays.length; ++c) memory.set(arrays[c], c * frames);
        if (!raw.processStaged(kind, memory.length)) checked();
        for (let c = 0; c < arrays.length; ++c)
            arrays[c].set(memory.subarray(c * frames, (c + 1) * frames));
        return samples;
    };
    Filter.prototype.redesign = function (changes, rampFrames) {
        checked(this._live().redesign(changes || {}, rampFrames === undefined ? 0 : rampFrames));
    };
    Filter.prototype.reset = function () {
        checked(this._live().reset());
    };
    Filter.prototype.delete = function () {
        this._live().delete();
        this._raw = null;
    };

    // Splits a design object into its handle settings and the parameter set.
    function parts(design) {
        const parameters = {};
        for (const key of Object.keys(design))
            if (["family", "type", "channels", "structure"].indexOf(key) < 0)
                parameters[key] = design[key];
        return parameters;
    }

    Module["design"] = function (design) {
        design = design || {};
        const channels = design.channels === undefined ? 1 : design.channels;
        if (!Number.isInteger(channels) || channels < 1)
            throw new Error("channels must be a whole number of at least 1");
        const structure = design.structure === undefined ? "df2" : String(design.structure);
        const raw = Module["rawDesign"](String(design.family), String(design.type), parts(design),
                                        channels, structure);
        return new Filter(checked(raw));
    };

    Module["designFor"] = function (requirements) {
        const r = requirements || {};
        const parameters = checked(Module["rawDesignFor"](String(r.family), String(r.type),
                                                          r.sampleRate, r.passHz, r.stopHz,
                                                          r.passDb, r.stopDb));
        return Object.assign({family: r.family, type: r.type}, parameters);
    };

    Module["toFixedPoint"] = function (sections) {
        const flat = [];
        for (const row of sections) {
            if (typeof row === "number") flat.push(row);
            else for (const value of row) flat.push(value);
        }
        const list = checked(Module["rawToFixedPoint"](flat));
        for (const entry of list)
            for (const key of Object.keys(entry.words)) entry.words[key] = BigInt(entry.words[key]);
        return list;
    };

    // The design table of docs/designs.md, with the names vexa.design takes.
    Module["designs"] = function () {
        const families = namesOf(0), types = namesOf(1), parameterNames = namesOf(2);
        const limit = function (value, infinity) {
            return value === null ? infinity : value;
        };
        return Module["designTable"].map(function (d) {
            return {
                family: families[d.family],
                type: types[d.type],
                title: d.title,
                note: d.note,
                promises: d.promises,
                parameters: d.parameters.map(function (p) {
                    return {
                        name: parameterNames[p.id],
                        unit: p.unit,
                        default: p.default,
                        required: p.required,
                        min: limit(p.min, -Infinity),
                        max: limit(p.max, Infinity),
                        minInclusive: p.minInclusive,
                        maxInclusive: p.maxInclusive,
                        relative: p.relative,
                        accepted: p.accepted,
                    };
                }),
            };
        });
    };

    // The vector instruction set the engine runs on: "simd128" or "scalar".
    Module["instructionSet"] = function () {
        return Module["rawInstructionSet"]();
    };

    Object.defineProperty(Module, "version", {
        get: function () {
            return Module["rawVersion"]();
        },
    });
})();
