// The module's documented interface over the raw bindings: parameter objects in, typed arrays
// out, refusals as Error objects with the library's message (a value of the wrong type as a
// TypeError, a count out of range as a RangeError), handles that refuse use after delete() and
// are freed when collected. Runs inside the module factory, where `Module` is the module being
// made; the factory's promise resolves to the interface alone, without the loader's internals.
(function () {
    // Throws the refusal the last raw call left, if any.
    function checked(result) {
        const message = Module["rawError"]();
        if (message) throw Module["rawErrorIsType"]() ? new TypeError(message) : new Error(message);
        return result;
    }

    function namesOf(which) {
        return Module["rawNames"](which);
    }

    function kindOf(value) {
        return value === null ? "null" : Array.isArray(value) ? "array" : typeof value;
    }

    function number(value, name) {
        if (typeof value !== "number") throw new TypeError(`${name} must be a number, not ${kindOf(value)}`);
        return value;
    }

    // Samples: a Float32Array, a Float64Array or an array whose every element is a number.
    function isTyped(value) {
        return value instanceof Float64Array || value instanceof Float32Array;
    }
    function isNumbers(value) {
        return isTyped(value) || (Array.isArray(value) && value.every((v) => typeof v === "number"));
    }
    // Other lists of numbers (frequencies, states, sections) also come in integer typed arrays.
    function numbers(values, name) {
        const typed = ArrayBuffer.isView(values) && !(values instanceof DataView) &&
                      typeof values[0] !== "bigint";
        if (!typed && !isNumbers(values)) {
            const bad = Array.isArray(values) ? values.find((v) => typeof v !== "number") : values;
            throw new TypeError(`${name} must be numbers, not ${kindOf(bad)}`);
        }
        return values;
    }

    // The parameters a design reads, by the names vexa.design takes; null when the family does
    // not offer the type (every type builds the notch).
    function readsOf(family, type) {
        const families = namesOf(0), types = namesOf(1), names = namesOf(2);
        const entry = Module["designTable"].find((d) => families[d.family] === family &&
            (types[d.type] === type || family === "notch"));
        return entry ? entry.parameters.map((p) => names[p.id]) : null;
    }

    // The parameters of a design object, each known and read by the design, as the Python
    // module checks them.
    function checkedParameters(family, type, parameters) {
        const known = namesOf(2);
        for (const name of Object.keys(parameters))
            if (known.indexOf(name) < 0)
                throw new TypeError(`unknown parameter '${name}'; one of: ${known.join(", ")}`);
        const reads = readsOf(family, type);
        const unread = Object.keys(parameters).filter((name) => reads && reads.indexOf(name) < 0);
        if (unread.length)
            throw new TypeError(`the ${family} ${type} design does not read ${unread.join(", ")}; ` +
                                `it reads ${reads.join(", ")}`);
        return parameters;
    }

    // A handle not deleted is freed when its Filter is collected.
    const unreleased = typeof FinalizationRegistry === "function"
        ? new FinalizationRegistry((raw) => raw.delete())
        : null;

    // Each filter's raw handle and design, out of the caller's reach.
    const handles = new WeakMap();

    // A running filter. delete() frees its handle at once; a filter dropped without delete() is
    // freed when the garbage collector takes it.
    function Filter(raw, family, type) {
        handles.set(this, { raw, family, type, channels: raw.channels(), stage: null });
        if (unreleased) unreleased.register(this, raw, this);
    }
    function live(filter) {
        const handle = handles.get(filter);
        if (!handle || !handle.raw) throw new Error("this filter has been deleted");
        return handle.raw;
    }
    function getter(name, read, write) {
        Object.defineProperty(Filter.prototype, name, { get: read, set: write, enumerable: true });
    }
    // Read-only properties: the raw handle's method, and whether it reports a refusal (the
    // others cannot fail, and leave the last refusal where it is).
    const readOnly = { sections: ["sections", true], polesZeros: ["polesZeros", true],
                       parameters: ["parameters", true], channels: ["channels", false],
                       sampleRate: ["rate", false], structure: ["structure", false],
                       rampFramesLeft: ["rampFramesLeft", false] };
    for (const name of Object.keys(readOnly))
        getter(name, function () {
            const [method, reports] = readOnly[name];
            const value = live(this)[method]();
            return reports ? checked(value) : value;
        });
    // The state carries the structure it was read in, so that another structure's handle
    // converts it (a plain array is taken as this handle's own structure's values).
    getter("state", function () {
        const handle = live(this);
        const state = checked(handle.state());
        state.structure = handle.structure();
        return state;
    }, function (values) {
        const structure = values === null || values === undefined ? undefined : values.structure;
        if (structure !== undefined && typeof structure !== "string")
            throw new TypeError(`state.structure must be a string, not ${kindOf(structure)}`);
        checked(live(this).setState(numbers(values, "state"), structure === undefined ? "" : structure));
    });
    // Whether processModulated can move this filter's design (the svf structure, a design
    // scaled in frequency from its prototype).
    getter("canModulate", function () {
        return live(this).canModulate();
    });
    getter("denormalOffset", function () {
        return live(this).denormalOffset();
    }, function (enabled) {
        if (typeof enabled !== "boolean")
            throw new TypeError(`denormalOffset must be a boolean, not ${kindOf(enabled)}`);
        live(this).setDenormalOffset(enabled);
    });
    Filter.prototype.response = function (frequenciesHz) {
        return checked(live(this).response(numbers(frequenciesHz, "frequenciesHz")));
    };

    // Planar channel arrays that share samples would be filtered twice, or once.
    function overlap(a, b) {
        if (a === b) return true;
        if (!isTyped(a) || !isTyped(b) || a.buffer !== b.buffer) return false;
        return a.byteOffset < b.byteOffset + b.byteLength && b.byteOffset < a.byteOffset + a.byteLength;
    }

    // Samples are copied in and out of the module's memory by typed-array copies (a call of 128
    // frames then costs a few embind values, not a dozen). kind as the binding's stage: 0 doubles,
    // the planar channels one after another (and a plain array of numbers), 1 one Float64Array,
    // 2 one Float32Array; 3 the control signals of processModulated, three per frame. Every layout
    // is computed in double, a Float32Array's samples rounded once on the way out. A place is
    // kept while the filter's calls keep the binding's buffers, with a view for each channel or
    // signal, so that a call of the same shape allocates nothing; it is made anew when the memory
    // has grown (a stage call may grow it, so the heap is read after the call).
    function place(filter, raw, kind, length, parts) {
        const handle = handles.get(filter), slot = kind === 3 ? "signals" : "stage";
        const heapName = kind === 2 ? "HEAPF32" : "HEAPF64";
        let s = handle[slot];
        if (!s || s.kind !== kind || s.length !== length || s.view.buffer !== Module[heapName].buffer) {
            const at = checked(kind === 3 ? raw.stageModulation(length) : raw.stage(kind, length));
            const heap = Module[heapName], view = new heap.constructor(heap.buffer, at, length);
            const size = length / parts;
            s = handle[slot] = { kind, length, view,
                                 parts: Array.from({ length: parts }, (_, p) => view.subarray(p * size, (p + 1) * size)) };
        }
        return s;
    }
    function placeSamples(filter, raw, samples, one) {
        if (!one) return place(filter, raw, 0, samples.length * samples[0].length, samples.length);
        const kind = samples instanceof Float32Array ? 2 : samples instanceof Float64Array ? 1 : 0;
        return place(filter, raw, kind, samples.length, 1);
    }

    // The samples in: one array (one), or an array of channel arrays; plain arrays of numbers
    // are copied as typed arrays are.
    function copyIn(s, samples, one) {
        if (one) s.parts[0].set(samples);
        else for (let c = 0; c < samples.length; ++c) s.parts[c].set(samples[c]);
    }
    function copyOut(s, samples, one) {
        for (let c = 0; c < s.parts.length; ++c) {
            const channel = one ? samples : samples[c], values = s.parts[c];
            if (isTyped(channel)) channel.set(values);
            else for (let i = 0; i < values.length; ++i) channel[i] = values[i];
        }
    }

    // The samples of process and processModulated: one channel (a typed array or an array of
    // numbers), or one such array per channel (planar), none sharing samples with another, of
    // equal lengths. True for one channel.
    function checkedSamples(samples, channels, call) {
        if (isNumbers(samples)) {
            if (samples.length && channels !== 1)
                throw new Error(`the samples have 1 channel, the filter ${channels}: ` +
                                "give an array of one array per channel");
            return true;
        }
        if (!Array.isArray(samples) || !samples.every(isNumbers))
            throw new TypeError(`${call} takes a Float32Array, a Float64Array or an array of ` +
                                "numbers for one channel, or an array of them (planar)");
        if (samples.length !== channels)
            throw new Error(`the samples have ${samples.length} channels, the filter ${channels}`);
        for (let i = 0; i < samples.length; ++i)
            for (let j = 0; j < i; ++j)
                if (overlap(samples[i], samples[j]))
                    throw new Error("Two channel arrays are the same array: each channel needs " +
                                    "an array of its own.");
        for (let i = 1; i < samples.length; ++i)
            if (samples[i].length !== samples[0].length) throw new Error("planar channels must have equal lengths");
        return false;
    }

    // Filtered in place; an empty array (or empty channels) is returned as it is.
    Filter.prototype.process = function (samples) {
        const raw = live(this);
        const one = checkedSamples(samples, handles.get(this).channels, "process");
        if ((one ? samples : samples[0]).length === 0) return samples;
        const s = placeSamples(this, raw, samples, one);
        copyIn(s, samples, one);
        if (!raw.processStaged(s.kind, s.length)) checked();
        copyOut(s, samples, one);
        return samples;
    };

    // The control signals of processModulated, by the names of the parameters they move; the
    // binding's bits for those given.
    const signalNames = ["frequency", "q", "gain"];
    function givenSignals(modulation, frames) {
        if (kindOf(modulation) !== "object")
            throw new TypeError(`modulation must be an object, not ${kindOf(modulation)}`);
        for (const name in modulation)
            if (signalNames.indexOf(name) < 0)
                throw new TypeError(`unknown control signal '${name}'; one of: ${signalNames.join(", ")}`);
        let bits = 0;
        for (let i = 0; i < signalNames.length; ++i) {
            const values = modulation[signalNames[i]];
            if (values === undefined) continue;
            if (!isNumbers(values))
                throw new TypeError(`modulation.${signalNames[i]} must be a Float64Array of one ` +
                                    `value per frame, not ${kindOf(values)}`);
            if (values.length < frames)
                throw new RangeError(`modulation.${signalNames[i]} holds ${values.length} values, ` +
                                     `fewer than the ${frames} frames`);
            bits |= 1 << i;
        }
        return bits;
    }

    // As process, with the design's frequency (and an RBJ design's Q and gain) following one
    // value per frame; a signal not given holds the design's value.
    Filter.prototype.processModulated = function (samples, modulation) {
        const raw = live(this);
        const one = checkedSamples(samples, handles.get(this).channels, "processModulated");
        const frames = (one ? samples : samples[0]).length;
        const bits = givenSignals(modulation, frames);
        if (frames === 0) return samples;
        place(this, raw, 3, 3 * frames, 3);
        const s = placeSamples(this, raw, samples, one);
        // Placing the samples may have grown the memory: the signals' place is checked again.
        const signals = place(this, raw, 3, 3 * frames, 3);
        for (let i = 0; i < signalNames.length; ++i) {
            const values = modulation[signalNames[i]], to = signals.parts[i];
            if (values === undefined) continue;
            if (values.length === frames) to.set(values);
            else for (let j = 0; j < frames; ++j) to[j] = values[j];
        }
        copyIn(s, samples, one);
        if (!raw.processStagedModulated(s.kind, s.length, bits)) checked();
        copyOut(s, samples, one);
        return samples;
    };
    Filter.prototype.redesign = function (changes, rampFrames) {
        const raw = live(this);
        changes = changes === undefined ? {} : changes;
        if (kindOf(changes) !== "object") throw new TypeError(`changes must be an object, not ${kindOf(changes)}`);
        const { family, type } = handles.get(this);
        checkedParameters(family, type, changes);
        checked(raw.redesign(changes, rampFrames === undefined ? 0 : number(rampFrames, "rampFrames")));
    };
    Filter.prototype.reset = function () {
        checked(live(this).reset());
    };
    Filter.prototype.delete = function () {
        live(this).delete();
        if (unreleased) unreleased.unregister(this);
        handles.get(this).raw = null;
    };

    // The largest channel count a handle can address (the module's size_t).
    const maxChannels = 4294967295;
    const handleSettings = ["family", "type", "channels", "structure", "denormalOffset"];

    const api = {};

    api.design = function (design) {
        design = design === undefined ? {} : design;
        if (kindOf(design) !== "object") throw new TypeError(`design takes an object, not ${kindOf(design)}`);
        const channels = design.channels === undefined ? 1 : number(design.channels, "channels");
        if (!Number.isInteger(channels) || channels < 1 || channels > maxChannels)
            throw new RangeError(`channels must be a whole number from 1 to ${maxChannels}, not ${channels}`);
        const structure = design.structure === undefined ? "df2" : design.structure;
        if (typeof structure !== "string")
            throw new TypeError(`structure must be a string, not ${kindOf(structure)}`);
        const offset = design.denormalOffset === undefined ? false : design.denormalOffset;
        if (typeof offset !== "boolean")
            throw new TypeError(`denormalOffset must be a boolean, not ${kindOf(offset)}`);
        const family = String(design.family), type = String(design.type);
        const parameters = {};
        for (const key of Object.keys(design))
            if (handleSettings.indexOf(key) < 0) parameters[key] = design[key];
        checkedParameters(family, type, parameters);
        const raw = checked(Module["rawDesign"](family, type, parameters, channels, structure));
        raw.setDenormalOffset(offset);
        return new Filter(raw, family, type);
    };

    // One frequency, or a pair [lo, hi] for band types.
    function edges(value, name) {
        return typeof value === "number" ? value : numbers(value, name);
    }

    api.designFor = function (requirements) {
        const r = requirements || {};
        const parameters = checked(Module["rawDesignFor"](
            String(r.family), String(r.type), number(r.sampleRate, "sampleRate"),
            edges(r.passHz, "passHz"), edges(r.stopHz, "stopHz"), number(r.passDb, "passDb"),
            number(r.stopDb, "stopDb")));
        return Object.assign({ family: r.family, type: r.type }, parameters);
    };

    // Flat sections (6 numbers each) or rows of 6.
    api.toFixedPoint = function (sections) {
        let flat;
        if (Array.isArray(sections) && sections.length && typeof sections[0] !== "number")
            flat = [].concat(...sections.map((row) => Array.from(numbers(row, "sections"))));
        else flat = numbers(sections, "sections");
        const list = checked(Module["rawToFixedPoint"](flat));
        for (const entry of list)
            for (const key of Object.keys(entry.words)) entry.words[key] = BigInt(entry.words[key]);
        return list;
    };

    // The design table of docs/designs.md, with the names vexa.design takes.
    api.designs = function () {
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
                        // The names a parameter of named values takes (norm), or null.
                        choices: p.choices || null,
                    };
                }),
            };
        });
    };

    // The vector instruction set the engine runs on: "simd128" or "scalar".
    api.instructionSet = function () {
        return Module["rawInstructionSet"]();
    };

    Object.defineProperty(api, "version", {
        enumerable: true,
        get: function () {
            return Module["rawVersion"]();
        },
    });

    // For the tests and the benchmark alone, which compare the vector kernels with the scalar
    // kernel in one module (createVexa({ vexaTestHooks: true })): later processing of this
    // module runs on the set named, "scalar" or "simd128"; false when the module lacks it.
    if (Module["vexaTestHooks"])
        api.forceInstructionSet = function (name) {
            return Module["rawForceInstructionSet"](String(name));
        };

    Module["ready"] = Module["ready"].then(function () {
        return Object.freeze(api);
    });
})();
