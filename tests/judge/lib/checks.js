'use strict';
// The judge's checks, phase by phase (see run.js for their order).

const { Judge, hex, bytesText, entryName, entryLength, positionsOf, restricted, ArraySize } = require('../judge');
const dict = require('./dictionary');
const { sleep } = require('./frames');

const P = Judge.prototype;

// CiA 301 abort codes the checks expect.
const Abort = {
    toggle: 0x05030000, timeout: 0x05040000, command: 0x05040001, writeOnly: 0x06010001, readOnly: 0x06010002,
    noObject: 0x06020000, length: 0x06070010, tooLong: 0x06070012, tooShort: 0x06070013, noSub: 0x06090011, value: 0x06090030,
};

const fromNode = (judge) => (f) => f.id === 0x580 + judge.node && !f.extended;

// ---- the EDS against the tables ------------------------------------------------

P.checkEdsFile = function () {
    for (const f of dict.structureFindings(this.sections, this.eds)) this.fail(f.kind, f.where, f.expected, f.got);
    // The manufacturer objects: one entry per (index, sub-index) of the SDO
    // server rows, typed by its N Byte, read-only when only read.
    const objects = this.serverObjects();
    for (const object of objects.values()) {
        const where = entryName(object.index, object.sub);
        const entry = this.entries.find((e) => e.index === object.index && e.sub === object.sub);
        if (!entry) {
            this.fail('eds-vs-tables', where, 'an entry for the SDO server row', 'none');
            continue;
        }
        if (entry.size !== object.length) this.fail('eds-vs-tables', `${where} size`, `${object.length} bytes (N Byte ${object.size})`, `${entry.size}`);
        const access = object.write ? 'w' : 'ro';
        if (access === 'ro' ? entry.access !== 'ro' : !dict.writable(entry.access))
            this.fail('eds-vs-tables', `${where} access`, object.write ? 'writable' : 'ro', entry.access);
    }
    for (const entry of this.entries) {
        if (entry.index < 0x2000 || entry.index > 0x5FFF) continue;
        if (!objects.has(`${entry.index}:${entry.sub}`) && entry.sub !== 0)
            this.fail('eds-vs-tables', entryName(entry.index, entry.sub), 'a row of the SDO server table', 'an entry without one');
    }
};

// The SDO server's objects by "index:sub": the first read row and the first
// write row of each, with their positions.
P.serverObjects = function () {
    if (this._serverObjects) return this._serverObjects;
    const objects = new Map();
    for (const [page, rows] of [['read', this.expect.serverRead], ['write', this.expect.serverWrite]]) {
        for (const row of rows) {
            const key = `${row.index}:${row.sub}`;
            if (!objects.has(key)) objects.set(key, { index: row.index, sub: row.sub, size: row.size, length: entryLength(row.size) });
            const object = objects.get(key);
            if (object[page]) continue;
            object[page] = positionsOf(row, entryLength(row.size));
            if (page === 'write') object.size = object.read ? object.size : row.size;
        }
    }
    this._serverObjects = objects;
    return objects;
};

// Every object the master reaches by SDO that reads or writes the data
// array: the SDO server's objects and the PDOs' data objects named by the
// EDS's mappings. { index, sub, length, read: positions, write: positions }.
P.arrayObjects = function () {
    if (this._arrayObjects) return this._arrayObjects;
    const list = [];
    for (const object of this.serverObjects().values()) list.push({ ...object, kind: 'manufacturer' });
    for (const pdo of [...this.rpdos, ...this.tpdos]) {
        pdo.dataObjects.forEach((o, j) => {
            const entry = this.entries.find((e) => e.index === o.index && e.sub === o.sub);
            if (!entry || j >= pdo.positions.length) return;
            const positions = [pdo.positions[j]];
            list.push({ index: o.index, sub: o.sub, length: 1, read: positions, write: dict.writable(entry.access) ? positions : null, kind: `${pdo.kind} PDO ${pdo.n} byte ${j + 1}` });
        });
    }
    this._arrayObjects = list;
    return list;
};

// ---- every entry of the EDS by SDO --------------------------------------------

P.checkDictionary = async function () {
    const objects = this.serverObjects();
    const seenObjects = new Set();
    const tpdoFramesBefore = this.counts.tpdo_frames;
    for (const entry of this.entries) {
        seenObjects.add(entry.index);
        this.counts.entries += 1;
        const where = `${entryName(entry.index, entry.sub)} (${entry.access}${entry.size ? `, ${entry.size} bytes` : ''})`;
        const manufacturer = objects.get(`${entry.index}:${entry.sub}`);
        const read = await this.upload(entry.index, entry.sub);
        let value = read.data;
        if (dict.readable(entry.access)) {
            if (!read.data) {
                const writeOnly = read.abort === Abort.writeOnly && manufacturer && manufacturer.write && !manufacturer.read;
                this.fail(writeOnly ? 'write-only-object' : 'sdo-read', where, 'a value', Judge.resultText(read));
            }
            else if (entry.size !== null && read.data.length !== entry.size) {
                this.fail('sdo-size', where, `${entry.size} bytes`, `${read.data.length}: ${bytesText(read.data)}`);
            }
            else if (entry.index < 0x2000 && entry.defaultText !== undefined) {
                this.checkDefault(entry, read.data, where);
            }
            else {
                // An object of the data array answers the bytes at its positions.
                const object = this.arrayObjects().find((o) => o.index === entry.index && o.sub === entry.sub && o.read);
                if (object) {
                    const expected = this.modelBytes(object.read, object.length);
                    this.counts.checked_readbacks += 1;
                    if (!read.data.equals(expected)) this.fail('readback', `${entryName(entry.index, entry.sub)} (${object.kind}) read`, bytesText(expected), bytesText(read.data));
                }
            }
        }
        else if (read.abort !== Abort.writeOnly) {
            this.fail('sdo-access', where, `abort ${hex(Abort.writeOnly, 8)}`, Judge.resultText(read));
        }
        // Writes: the value read back where it may be written, refused where
        // the entry is read-only or constant.
        if (!value) value = Buffer.alloc(entry.size || 1);
        const write = await this.download(entry.index, entry.sub, value);
        if (dict.writable(entry.access)) {
            const object = this.arrayObjects().find((o) => o.index === entry.index && o.sub === entry.sub);
            if (object && object.write && write.abort === undefined && !write.timeout) this.applyToModel(object.write, value);
            if (write.abort !== undefined || write.timeout) {
                const number = entry.index >= 0x7050 && entry.index < 0x7050 + 0x50 && entry.sub === 0;
                const cobId = entry.sub === 1 && ((entry.index >= 0x1400 && entry.index < 0x1600) || (entry.index >= 0x1800 && entry.index < 0x1A00));
                const kind = number && write.abort === Abort.readOnly ? 'tpdo-count-writable'
                    : cobId && write.abort === Abort.value && restricted(value.readUInt32LE(0) & 0x7FF) ? 'restricted-cob-id' : 'sdo-access';
                this.fail(kind, `${where} write of ${bytesText(value)}`, 'success', Judge.resultText(write));
            }
        }
        else {
            this.counts.writes_refused += 1;
            if (write.abort !== Abort.readOnly) this.fail('sdo-access', `${where} write`, `abort ${hex(Abort.readOnly, 8)}`, Judge.resultText(write));
        }
        // Writes of the wrong length are refused.
        if (!this.options.quick && dict.writable(entry.access) && entry.size && write.abort !== Abort.readOnly) {
            for (const length of [entry.size + 1, entry.size - 1]) {
                if (length < 1) continue;
                const wrong = await this.download(entry.index, entry.sub, Buffer.alloc(length, 0x11));
                const expected = length > entry.size ? Abort.tooLong : Abort.tooShort;
                if (wrong.abort !== expected && wrong.abort !== Abort.length)
                    this.fail('sdo-length', `${where} write of ${length} bytes`, `abort ${hex(expected, 8)}`, Judge.resultText(wrong));
            }
        }
    }
    this.counts.objects = seenObjects.size;
    // A sub-index past the last of an object, and objects the EDS does not have.
    for (const index of seenObjects) {
        const object = this.eds.getEntry(index);
        let sub = 1;
        if (object.subNumber) {
            let last = 0;
            for (let s = 0; s < 256; ++s) if (object.at(s)) last = s;
            if (last === 255) continue;
            sub = last + 1;
        }
        const answer = await this.upload(index, sub);
        if (answer.abort !== Abort.noSub) this.fail('sdo-abort', `${entryName(index, sub)} (past the object's last sub-index)`, `abort ${hex(Abort.noSub, 8)}`, Judge.resultText(answer));
    }
    const missing = [0x1002, 0x1010, 0x1200, 0x1A00 + this.tpdos.length, 0x6000, 0x7FFF, 0xFFFF];
    for (let index = 0x2000; index < 0x6000 && missing.length < 10; index += 0x0FF) if (!seenObjects.has(index)) missing.push(index);
    for (const index of missing) {
        if (seenObjects.has(index)) continue;
        const answer = await this.upload(index, 0);
        if (answer.abort !== Abort.noObject) this.fail('sdo-abort', `${entryName(index, 0)} (no such object)`, `abort ${hex(Abort.noObject, 8)}`, Judge.resultText(answer));
    }
    if (this.state !== 'operational' && this.counts.tpdo_frames !== tpdoFramesBefore)
        this.fail('nmt', `${this.state}: transmit PDOs during the reads and writes`, 'none', `${this.counts.tpdo_frames - tpdoFramesBefore}`);
    await this.checkArray('after the reads and writes of every entry (values written back, writes of the wrong length)');
};

P.checkDefault = function (entry, data, where) {
    if (entry.dataType === 9) {
        const text = data.toString('latin1').replace(/\0+$/, '');
        if (text !== entry.defaultText) this.fail(entry.index === 0x1008 ? 'device-name' : 'sdo-default', where, `"${entry.defaultText}"`, `"${text}"`);
        return;
    }
    const expected = dict.defaultNumber(entry.defaultText, this.node);
    if (expected === null) return;
    let got = 0;
    for (let k = data.length - 1; k >= 0; --k) got = got * 256 + data[k];
    // Values the master has changed since the node started are its own.
    if (this.changed && this.changed.has(`${entry.index}:${entry.sub}`)) return;
    const mask = entry.size === 4 ? 0xFFFFFFFF : (1 << (8 * entry.size)) - 1;
    if ((got >>> 0) !== ((expected & mask) >>> 0)) this.fail('sdo-default', where, `${entry.defaultText} (${hex(expected & mask)})`, hex(got));
};

// ---- the data array through every object, PDO and request --------------------

// After the positions in `changed` took new values: every SDO object that
// reads one of them answers the model's bytes, every transmit PDO that maps
// one goes out with them (when on change), every write request of the SDO
// client tables that maps one sends them (when on change).
P.checkReaders = async function (changed, where, mark) {
    if (!changed.size) return;
    if (!(await this.checkArray(where))) return;
    const touches = (positions) => positions && positions.some((p) => p !== null && changed.has(p));
    for (const object of this.arrayObjects()) {
        if (!object.read || !touches(object.read)) continue;
        const expected = this.modelBytes(object.read, object.length);
        const got = await this.upload(object.index, object.sub);
        this.counts.checked_readbacks += 1;
        if (!got.data || !got.data.equals(expected))
            this.fail('readback', `${where}: ${entryName(object.index, object.sub)} (${object.kind})`, bytesText(expected), Judge.resultText(got));
    }
    if (this.state === 'operational') {
        const waits = [];
        for (const pdo of this.tpdos) {
            if (!pdo.distinct || !pdo.row.onChange || !touches(pdo.positions)) continue;
            const expected = this.tpdoBytes(pdo);
            this.counts.tpdo_changes += 1;
            waits.push(this.log.waitFor((f) => f.id === pdo.cobId && !f.extended && f.data.equals(expected), 400, mark).then((frame) => {
                if (!frame) {
                    const last = this.log.since(mark, (f) => f.id === pdo.cobId && !f.extended).pop();
                    this.fail('tpdo-on-change', `${where}: transmit PDO ${pdo.n} (${hex(pdo.cobId, 3)})`, bytesText(expected), last ? bytesText(last.data) : 'no frame');
                }
                else {
                    const decoded = this.decodedTpdo(pdo);
                    if (decoded && decoded.length !== pdo.dimension) this.fail('tpdo-decode', `transmit PDO ${pdo.n}`, `${pdo.dimension} bytes by the EDS's mapping`, bytesText(decoded));
                }
            }));
        }
        for (const object of this.clientObjects.values()) {
            if (object.write.length !== 1 || object.read.length > 1) continue;
            const row = object.write[0];
            if (!row.onChange || !this.served.has(row.node)) continue;
            const positions = positionsOf(row, row.size);
            if (!touches(positions)) continue;
            const expected = Buffer.from(positions.map((p) => (p === null ? 0 : this.model[p])));
            waits.push(this.waitClientDownload(object, expected, mark, 1500).then((ok) => {
                if (!ok) {
                    const last = object.downloads[object.downloads.length - 1];
                    this.fail('client-write', `${where}: write request to node ${row.node} ${entryName(row.index, row.sub)}`, bytesText(expected), last ? bytesText(last.data) : 'no request');
                }
            }));
        }
        await Promise.all(waits);
    }
};

// The bytes an object of `length` reads at `positions` by the model; a byte
// without a position reads 0.
P.modelBytes = function (positions, length) {
    return Buffer.from(Array.from({ length }, (_, k) => (positions[k] === null || positions[k] === undefined ? 0 : this.model[positions[k]])));
};

P.waitClientDownload = async function (object, expected, mark, timeoutMs) {
    const since = this.log.frames[mark] ? this.log.frames[mark].time : performance.now();
    const end = performance.now() + timeoutMs;
    while (performance.now() < end) {
        if (object.downloads.some((d) => d.time >= since && d.data.equals(expected))) return true;
        await sleep(5);
    }
    return false;
};

P.checkWritesThroughSdo = async function () {
    let seed = 1;
    for (const object of this.arrayObjects()) {
        if (!object.write) continue;
        const bytes = this.freshBytes(object.write, seed++);
        const mark = this.log.mark();
        const changed = this.applyToModel(object.write, bytes);
        const where = `write of ${bytesText(bytes)} to ${entryName(object.index, object.sub)} (${object.kind})`;
        const result = await this.download(object.index, object.sub, bytes);
        if (result.abort !== undefined || result.timeout) {
            this.fail('sdo-write', where, 'success', Judge.resultText(result));
            await this.readModel();
            continue;
        }
        await this.checkReaders(changed, where, mark);
    }
};

P.sendRpdo = function (pdo, bytes) {
    pdo.masterObjects.forEach((o, k) => { o.raw = Buffer.from([bytes[k]]); });
    this.counts.rpdos_sent += 1;
    this.master.pdo.write(pdo.cobId);
};

// The receive PDOs the node takes on a COB-ID, for a frame of `length` bytes.
P.rpdosTaking = function (cobId, length) {
    return this.rpdos.filter((p) => p.runs && p.cobId === cobId && p.dimension <= length);
};

P.checkReceivePdos = async function () {
    let seed = 1000;
    for (const pdo of this.rpdos) {
        if (!pdo.masterObjects) {
            if (!pdo.runs) this.findings.skip('receive PDO on a restricted or invalid COB-ID (not sent)');
            continue;
        }
        const bytes = this.freshBytes(pdo.positions, seed++);
        const mark = this.log.mark();
        const changed = new Set();
        for (const taking of this.rpdosTaking(pdo.cobId, pdo.dimension))
            for (const p of this.applyToModel(taking.positions, bytes)) changed.add(p);
        this.sendRpdo(pdo, bytes);
        await this.barrier();
        await this.checkReaders(changed, `receive PDO ${pdo.n} (${hex(pdo.cobId, 3)}) ${bytesText(bytes)}`, mark);
    }
};

P.checkControlSets = async function () {
    let seed = 2000;
    for (const pdo of this.tpdos) {
        if (!pdo.runs) {
            this.findings.skip('transmit PDO on a restricted or invalid COB-ID (not sent)');
            continue;
        }
        const bytes = this.freshBytes(pdo.positions, seed++);
        const changed = this.applyToModel(pdo.positions, bytes);
        await this.barrier();
        const mark = this.log.mark();
        for (let k = 0; k < pdo.positions.length; ++k)
            if (pdo.positions[k] !== null) await this.control.set(pdo.positions[k], [this.model[pdo.positions[k]]]);
        await this.checkReaders(changed, `control set for transmit PDO ${pdo.n} (${hex(pdo.cobId, 3)})`, mark);
    }
};

// The read requests of the SDO client tables: the other node's value lands
// at the row's positions within its poll time.
P.checkClientReads = async function () {
    let longest = 0, rows = 0, seed = 3000;
    for (const object of this.clientObjects.values()) {
        if (object.read.length !== 1) continue;
        const row = object.read[0];
        if (!this.served.has(row.node)) {
            this.findings.skip('SDO client request to the node itself or to no node');
            continue;
        }
        if (row.pollMs < 1 || row.pollMs > 3000) {
            this.findings.skip('SDO client read request polled less often than every 3 s');
            continue;
        }
        const positions = positionsOf(row, entryLength(row.size));
        this.applyToModel(positions, this.freshBytes(positions, seed++));
        longest = Math.max(longest, row.pollMs);
        rows += 1;
    }
    if (!rows) return;
    const before = this.counts.client_uploads;
    await sleep(longest + 700);
    this.counts.client_read_rows = rows;
    await this.checkArray(`${rows} read requests of the SDO client tables answered with new values (polled within ${longest} ms)`);
    if (this.counts.client_uploads === before) this.fail('client-read', 'read requests', 'polled', 'none');
};

// Transmit PDOs with a send time go out at that rate while nothing changes.
P.checkTimers = async function () {
    const timed = this.tpdos.filter((p) => p.distinct && p.row.sendTimeMs >= 20 && p.row.sendTimeMs <= 500);
    if (!timed.length) return;
    const windowMs = Math.max(...timed.map((p) => p.row.sendTimeMs)) * 6 + 100;
    const mark = this.log.mark();
    await sleep(windowMs);
    for (const pdo of timed) {
        const frames = this.log.since(mark, (f) => f.id === pdo.cobId && !f.extended);
        // The bus's time stamps, when the node's frames reached the bus; the
        // mean period, as one late frame makes the next one early.
        const mean = frames.length > 2 ? (frames[frames.length - 1].busTime - frames[0].busTime) / (frames.length - 1) : null;
        const T = pdo.row.sendTimeMs;
        this.counts.timers_checked += 1;
        if (mean === null || Math.abs(mean - T) > 0.15 * T + 10)
            this.fail('tpdo-timer', `transmit PDO ${pdo.n} (${hex(pdo.cobId, 3)}) every ${T} ms`, `frames ${T} ms apart over ${windowMs} ms`, mean === null ? `${frames.length} frames` : `${frames.length} frames, ${mean.toFixed(1)} ms apart`);
        const expected = this.tpdoBytes(pdo);
        const wrong = frames.find((f) => !f.data.equals(expected));
        if (wrong) this.fail('tpdo-data', `transmit PDO ${pdo.n} on its timer`, bytesText(expected), bytesText(wrong.data));
    }
};

// A transmit PDO's inhibit time (0x1800 + n sub-index 3, in 100 µs, set
// while the PDO is invalid as CiA 301 asks): changes in quick succession go
// out no closer together, and the last one goes out once it is over.
P.checkInhibitTime = async function () {
    const pdo = this.tpdos.find((p) => p.distinct && p.row.onChange && p.n <= 30 && p.positions.some((x) => x !== null));
    if (!pdo) return;
    const index = 0x1800 + pdo.n - 1;
    const u32 = (value) => { const b = Buffer.alloc(4); b.writeUInt32LE(value >>> 0); return b; };
    // While a PDO is valid its inhibit time stays (CiA 301): 500 ms is refused,
    // for this transmit PDO and for a receive PDO the node takes.
    const rpdo = this.rpdos.find((p) => p.runs && p.n <= 30 && this.entries.some((e) => e.index === 0x1400 + p.n - 1 && e.sub === 3));
    for (const [what, comm] of [[`transmit PDO ${pdo.n}`, index], ...(rpdo ? [[`receive PDO ${rpdo.n}`, 0x1400 + rpdo.n - 1]] : [])]) {
        const was = await this.upload(comm, 3);
        const refused = await this.download(comm, 3, Buffer.from([0x88, 0x13]));
        if (refused.abort !== Abort.value) this.fail('sdo-refusal', `${entryName(comm, 3)} = 500 ms while ${what} is valid`, `abort ${hex(Abort.value, 8)}`, Judge.resultText(refused));
        const kept = await this.upload(comm, 3);
        if (was.data && !(kept.data && kept.data.equals(was.data))) this.fail('sdo-refusal', `${entryName(comm, 3)} after the refused write`, `${bytesText(was.data)} as before`, Judge.resultText(kept));
    }
    const steps = [[1, u32(pdo.cobId | 0x80000000)], [3, Buffer.from([0xE8, 0x03])], [1, u32(pdo.cobId)]];
    for (const [sub, value] of steps) {
        const result = await this.download(index, sub, value);
        if (result.abort !== undefined || result.timeout) {
            this.fail('sdo-write', `${entryName(index, sub)} = ${bytesText(value)} (inhibit time 100 ms)`, 'success', Judge.resultText(result));
            return;
        }
    }
    const p = pdo.positions.find((x) => x !== null);
    const mark = this.log.mark();
    for (let k = 0; k < 4; ++k) {
        this.model[p] ^= 0x3C;
        await this.control.set(p, [this.model[p]]);
        await sleep(15);
    }
    await sleep(300);
    const frames = this.log.since(mark, (f) => f.id === pdo.cobId && !f.extended);
    const gaps = frames.slice(1).map((f, k) => f.busTime - frames[k].busTime);
    const where = `transmit PDO ${pdo.n} (${hex(pdo.cobId, 3)}) with an inhibit time of 100 ms, four changes 15 ms apart`;
    if (gaps.some((g) => g < 95)) this.fail('tpdo-inhibit', where, 'frames at least 100 ms apart', `gaps of ${gaps.map((g) => g.toFixed(0)).join(', ')} ms`);
    const last = frames[frames.length - 1];
    if (!last || !last.data.equals(this.tpdoBytes(pdo))) this.fail('tpdo-inhibit', where, `the last change ${bytesText(this.tpdoBytes(pdo))} sent`, last ? bytesText(last.data) : 'no frame');
    this.counts.inhibit_frames = frames.length;
    for (const [sub, value] of [[1, u32(pdo.cobId | 0x80000000)], [3, Buffer.from([0, 0])], [1, u32(pdo.cobId)]]) await this.download(index, sub, value);
};

// A receive PDO that stops coming within its time-out is an emergency
// (0x8250, a communication error in the error register).
P.checkReceiveTimeouts = async function (since) {
    const timed = this.rpdos.filter((p) => p.masterObjects && p.row.timeoutMs >= 20 && p.row.timeoutMs <= 1000);
    if (!timed.length) return;
    await sleep(Math.max(...timed.map((p) => p.row.timeoutMs)) + 300);
    const raised = this.emergencies.filter((e) => e.time >= since && e.code === 0x8250);
    if (!raised.length) this.fail('emcy', `${timed.length} receive PDOs with a time-out, sent once`, 'emergency 0x8250', 'none');
    for (const e of raised) if ((e.register & 0x11) !== 0x11) this.fail('emcy', 'emergency 0x8250', 'error register with bits 0 and 4', hex(e.register, 2));
    // The error lasts until the PDO comes again: 0x1001 says so meanwhile.
    if (raised.length) {
        const register = await this.errorRegister();
        if (register === null || (register & 0x11) !== 0x11) this.fail('emcy', '0x1001 while receive PDOs are overdue', 'bits 0 and 4 set', register === null ? 'no answer' : hex(register, 2));
    }
};

module.exports = { Abort, fromNode };
