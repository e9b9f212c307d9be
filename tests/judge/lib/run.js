'use strict';
// The judge's run: start-up and NMT, every entry of the EDS, the data array
// through every path, the timers, then bad input; a summary at the end.

const { Judge, hex, bytesText, entryName, restricted } = require('../judge');
const { Abort, fromNode } = require('./checks');
const { sleep } = require('./frames');

const P = Judge.prototype;

P.setHeartbeat = async function (ms) {
    const result = await this.download(0x1017, 0, Buffer.from([ms & 0xFF, ms >> 8]));
    if (result.abort !== undefined || result.timeout) this.fail('sdo-write', `${entryName(0x1017, 0)} = ${ms}`, 'success', Judge.resultText(result));
    this.changed.add(`${0x1017}:0`);
};

// After a reset: the boot-up message, then the state bank1 asks for.
P.afterReset = async function (what, mark) {
    const boot = await this.bootUp(mark);
    if (!boot) this.fail('boot-up', what, `boot-up message ${hex(0x700 + this.node, 3)} [00]`, 'none');
    this.changed = new Set();
    // Both resets set the communication objects back to their defaults.
    const heartbeat = this.entries.find((x) => x.index === 0x1017 && x.sub === 0);
    if (heartbeat) {
        const read = await this.upload(0x1017, 0);
        if (read.data) this.checkDefault(heartbeat, read.data, `${what}: 0x1017`);
        else this.fail('nmt', `${what}: 0x1017`, 'its default', Judge.resultText(read));
    }
    const e = this.expect;
    if (e.networkStart && what === 'reset node') {
        const start = await this.log.waitFor((f) => f.id === 0 && f.data.length === 2 && f.data[0] === 1 && f.data[1] === 0, e.networkStartDelayMs + 1500, mark);
        if (!start) this.fail('nmt', `${what}: network start after ${e.networkStartDelayMs} ms`, 'NMT start to all [01 00]', 'none');
    }
    await this.setHeartbeat(50);
    if (e.startOperational || e.networkStart) {
        await this.expectState(`${what} (operational at start-up)`, 0x05);
        await this.nmt('preop');
    }
    await this.expectState(what, 0x7F);
};

P.checkStartUp = async function () {
    this.changed = new Set();
    await this.afterReset('reset node', await this.nmt('resetNode'));
    await this.fillArray(1);
};

// Fills the whole data array with a pattern, as the DALI side would, so that
// every object read from it shows which positions it reads.
P.fillArray = async function (seed) {
    for (let p = 0; p < this.model.length; ++p) this.model[p] = (p * 151 + seed * 89 + (p >> 8) * 7) & 0xFF;
    await this.control.set(0, this.model);
    await this.checkArray('after the control set of the whole array');
};

P.enterOperational = async function () {
    await this.nmt('start');
    await this.expectState('NMT start', 0x05);
};

// A transmit PDO that goes on change, and a receive PDO the node takes, for
// the state checks.
P.probes = function () {
    const tpdo = this.tpdos.find((p) => p.distinct && p.row.onChange && p.positions.some((x) => x !== null));
    const rpdo = this.rpdos.find((p) => p.masterObjects && p.positions.some((x) => x !== null) && this.rpdosTaking(p.cobId, p.dimension).length === 1);
    return { tpdo, rpdo };
};

// What the node does in a state: SDO answers or not, PDOs in and out or not,
// requests of its SDO client tables or not.
P.checkInState = async function (where, { sdo, pdo }) {
    const { tpdo, rpdo } = this.probes();
    const answer = await this.upload(0x1000, 0, 300);
    if (sdo && !answer.data) this.fail('nmt', `${where}: SDO upload of 0x1000`, 'an answer', Judge.resultText(answer));
    if (!sdo && !answer.timeout) this.fail('nmt', `${where}: SDO upload of 0x1000`, 'no answer', Judge.resultText(answer));
    const requests = this.counts.client_uploads + this.counts.client_downloads;
    const emergencies = this.log.mark();
    if (tpdo) {
        const p = tpdo.positions.find((x) => x !== null);
        const mark = this.log.mark();
        this.model[p] ^= 0xA5;
        await this.control.set(p, [this.model[p]]);
        const frame = await this.log.waitFor((f) => f.id === tpdo.cobId && !f.extended, 300, mark);
        if (pdo && !frame) this.fail('nmt', `${where}: control set for transmit PDO ${tpdo.n}`, 'the PDO on change', 'no frame');
        if (!pdo && frame) this.fail('nmt', `${where}: control set for transmit PDO ${tpdo.n}`, 'no PDO', bytesText(frame.data));
    }
    if (rpdo) {
        const bytes = this.freshBytes(rpdo.positions, 77);
        if (pdo) this.applyToModel(rpdo.positions, bytes);
        this.sendRpdo(rpdo, bytes);
        if (sdo) await this.barrier();
        else await sleep(100);
        await this.checkArray(`${where}: receive PDO ${rpdo.n} ${pdo ? 'taken' : 'not taken'}`);
    }
    if (!sdo && this.served.size) {
        await sleep(300);
        const now = this.counts.client_uploads + this.counts.client_downloads;
        if (now !== requests) this.fail('nmt', `${where}: requests of the SDO client tables`, 'none', `${now - requests}`);
    }
    if (!sdo) {
        const sent = this.log.since(emergencies, (f) => f.id === 0x80 + this.node && !f.extended);
        if (sent.length) this.fail('nmt', `${where}: emergencies`, 'none', `${sent.length}: ${bytesText(sent[0].data)}`);
    }
};

P.checkNmt = async function () {
    await this.nmt('stop');
    await this.expectState('NMT stop', 0x04);
    await this.checkInState('stopped', { sdo: false, pdo: false });

    await this.nmt('preop');
    await this.expectState('NMT enter pre-operational', 0x7F);
    await this.checkInState('pre-operational', { sdo: true, pdo: false });

    await this.nmt('start', 0);
    await this.expectState('NMT start to all nodes', 0x05);
    await this.checkInState('operational', { sdo: true, pdo: true });

    const other = (this.node % 127) + 1;
    await this.nmt('stop', other);
    await sleep(150);
    await this.expectState(`NMT stop for node ${other}`, 0x05);

    await this.checkHeartbeatConsumer();
    await this.checkSyncProducer();

    // Reset communication leaves the application's data alone and sets the
    // communication objects back to their defaults.
    await this.afterReset('reset communication', await this.nmt('resetComm'));
    await this.checkArray('after reset communication');

    await this.afterReset('reset node', await this.nmt('resetNode'));
    await this.readModel();
    await this.nmt('start');
    await this.expectState('NMT start after reset node', 0x05);
};

// A heartbeat the node watches (0x1016) that stops: an emergency 0x8130, and
// with error behaviour 0 (0x1029 sub 1) an operational node goes
// pre-operational.
P.checkHeartbeatConsumer = async function () {
    if (!this.entries.find((e) => e.index === 0x1016 && e.sub === 1)) return;
    const id = this.master.id;
    const watch = Buffer.alloc(4);
    watch.writeUInt32LE((id << 16) | 200);
    const set = await this.download(0x1016, 1, watch);
    if (set.abort !== undefined || set.timeout) {
        this.fail('sdo-write', `0x1016sub1 = ${hex(watch.readUInt32LE(0), 8)}`, 'success', Judge.resultText(set));
        return;
    }
    const since = performance.now();
    for (let n = 0; n < 6; ++n) {
        this.bus.send({ id: 0x700 + id, data: Buffer.from([0x05]) });
        await sleep(50);
    }
    const lost = performance.now();
    await this.expectState(`heartbeat of node ${id} watched for 200 ms, then lost`, 0x7F);
    const emergency = this.emergencies.find((e) => e.time >= since && e.code === 0x8130);
    if (!emergency) this.fail('emcy', `heartbeat of node ${id} lost`, 'emergency 0x8130', 'none');
    else if (emergency.time < lost + 100) this.fail('emcy', `heartbeat of node ${id}`, 'emergency 0x8130 only once lost', `after ${(emergency.time - since).toFixed(0)} ms of heartbeats`);
    // The heartbeat is still not heard: the error lasts, and 0x1001 says so.
    const register = await this.errorRegister();
    if (register === null || !(register & 0x01)) this.fail('emcy', `0x1001 while the heartbeat of node ${id} is lost`, 'bit 0 (generic error) set', register === null ? 'no answer' : hex(register, 2));
    await this.download(0x1016, 1, Buffer.alloc(4));
    await this.nmt('start');
    await this.expectState('NMT start after the lost heartbeat', 0x05);
};

// SYNC produced when 0x1005 says so, every 0x1006 µs.
P.checkSyncProducer = async function () {
    if (!this.entries.find((e) => e.index === 0x1005) || !this.entries.find((e) => e.index === 0x1006)) return;
    const u32 = (value) => { const b = Buffer.alloc(4); b.writeUInt32LE(value >>> 0); return b; };
    // A restricted CAN-ID is refused for SYNC whether the node would produce
    // it (bit 30) or not.
    for (const value of [0x00000701, 0x00000000, 0x00000601, 0x40000701, 0x400005FF]) {
        const refused = await this.download(0x1005, 0, u32(value));
        if (refused.abort !== Abort.value) this.fail('sdo-refusal', `0x1005 = ${hex(value, 8)} (a restricted CAN-ID)`, `abort ${hex(Abort.value, 8)}`, Judge.resultText(refused));
    }
    await this.download(0x1005, 0, u32(0x00000080));
    const period = await this.download(0x1006, 0, u32(50000));
    const produce = await this.download(0x1005, 0, u32(0x40000080));
    if (period.abort !== undefined || produce.abort !== undefined) {
        this.fail('sync', 'SYNC production (0x1006 = 50000, 0x1005 = 0x40000080)', 'success', `${Judge.resultText(period)}, ${Judge.resultText(produce)}`);
        return;
    }
    const mark = this.log.mark();
    await sleep(560);
    const syncs = this.log.since(mark, (f) => f.id === 0x80 && !f.extended);
    const mean = syncs.length > 2 ? (syncs[syncs.length - 1].busTime - syncs[0].busTime) / (syncs.length - 1) : null;
    if (mean === null || Math.abs(mean - 50) > 10) this.fail('sync', 'SYNC every 50 ms', 'frames on 0x080 50 ms apart', mean === null ? `${syncs.length} frames` : `${mean.toFixed(1)} ms apart`);
    if (syncs.some((f) => f.data.length !== 0)) this.fail('sync', 'SYNC frames', 'no data (no counter: 0x1019 is not in the EDS)', bytesText(syncs.find((f) => f.data.length).data));
    await this.download(0x1005, 0, u32(0x00000080));
    await this.download(0x1006, 0, u32(0));
    const after = this.log.mark();
    await sleep(150);
    if (this.log.since(after, (f) => f.id === 0x80 && !f.extended).length > 1) this.fail('sync', 'SYNC production stopped', 'no SYNC', 'SYNC frames');
    this.counts.sync_frames = syncs.length;
};

// ---- bad input -----------------------------------------------------------------

P.rawSdo = async function (bytes, { extended = false, timeoutMs = 300 } = {}) {
    const mark = this.log.mark();
    const data = Buffer.alloc(bytes.length);
    Buffer.from(bytes).copy(data);
    this.bus.send({ id: 0x600 + this.node, data, extended });
    return this.log.waitFor(fromNode(this), timeoutMs, mark);
};

// With `multiplexer`, the abort names the index and sub-index of the
// request (its bytes 1 to 3), as CiA 301 asks.
P.expectAbort = async function (what, bytes, code, { multiplexer = false } = {}) {
    this.counts.robustness += 1;
    const frame = await this.rawSdo(bytes);
    const got = frame ? (frame.data[0] === 0x80 ? `abort ${hex(frame.data.readUInt32LE(4), 8)}` : bytesText(frame.data)) : 'no answer';
    if (!frame || frame.data[0] !== 0x80 || frame.data.readUInt32LE(4) !== code) this.fail('robustness', what, `abort ${hex(code, 8)}`, got);
    else if (multiplexer && !frame.data.subarray(1, 4).equals(Buffer.from(bytes.slice(1, 4))))
        this.fail('sdo-multiplexer', `${what}: the abort`, `naming ${entryName(bytes[1] | bytes[2] << 8, bytes[3])}`, entryName(frame.data.readUInt16LE(1), frame.data[3]));
    return frame;
};

P.expectAlive = async function (what) {
    const answer = await this.upload(0x1000, 0, 1000);
    if (!answer.data || answer.data.readUInt32LE(0) !== 0x000101A4) this.fail('robustness', `${what}: then SDO upload of 0x1000`, 'the device type', Judge.resultText(answer));
};

P.checkRobustness = async function () {
    // Frames on the SDO request identifier that are no SDO request.
    for (let length = 0; length < 8; ++length) {
        this.counts.robustness += 1;
        const frame = await this.rawSdo([0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0].slice(0, length), { timeoutMs: 150 });
        if (frame) this.fail('robustness', `an SDO request of ${length} bytes`, 'no answer', bytesText(frame.data));
    }
    const extended = await this.rawSdo([0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0], { extended: true, timeoutMs: 150 });
    if (extended) this.fail('robustness', `an upload request on the 29-bit identifier ${hex(0x600 + this.node)}`, 'no answer', bytesText(extended.data));
    await this.expectAlive('requests of the wrong length');

    await this.expectAbort('an unknown command specifier (7)', [0xE0, 0x18, 0x10, 0x01, 0, 0, 0, 0], Abort.command, { multiplexer: true });
    await this.expectAbort('an upload segment without a transfer', [0x60, 0, 0, 0, 0, 0, 0, 0], Abort.command);
    await this.expectAbort('a download segment without a transfer', [0x00, 1, 2, 3, 4, 5, 6, 7], Abort.command);
    await this.expectAbort('a block upload (not offered)', [0xA0, 0x08, 0x10, 0x00, 127, 0, 0, 0], Abort.command, { multiplexer: true });
    await this.expectAbort('a block download (not offered)', [0xC2, 0x17, 0x10, 0x00, 2, 0, 0, 0], Abort.command, { multiplexer: true });

    // Segmented transfers broken off or out of step.
    const initiate = await this.rawSdo([0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0]);
    if (!initiate || (initiate.data[0] & 0xE2) !== 0x40) {
        this.fail('robustness', 'upload of 0x1008', 'a segmented upload', initiate ? bytesText(initiate.data) : 'no answer');
    }
    else {
        await this.expectAbort('an upload segment with the wrong toggle bit', [0x70, 0, 0, 0, 0, 0, 0, 0], Abort.toggle);
        await this.rawSdo([0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0]);
        const segment = await this.rawSdo([0x60, 0, 0, 0, 0, 0, 0, 0]);
        if (!segment) this.fail('robustness', 'first upload segment of 0x1008', 'a segment', 'no answer');
        await this.expectAlive('a segmented upload broken off after one segment');
    }
    const download = await this.rawSdo([0x21, 0x17, 0x10, 0x00, 2, 0, 0, 0]);
    if (!download || download.data[0] !== 0x60) {
        this.fail('robustness', 'segmented download of 2 bytes to 0x1017', 'initiate answered 0x60', download ? bytesText(download.data) : 'no answer');
    }
    else {
        const mark = this.log.mark();
        await sleep(1500);
        const abort = this.log.since(mark, (f) => fromNode(this)(f) && f.data[0] === 0x80)[0];
        this.robustnessNotes.push(`segmented download broken off: ${abort ? `abort ${hex(abort.data.readUInt32LE(4), 8)} after ${(abort.time - this.log.frames[mark - 1].time).toFixed(0)} ms` : 'no abort within 1.5 s'}`);
        if (abort && abort.data.readUInt32LE(4) !== Abort.timeout) this.fail('robustness', 'segmented download broken off', `no answer or abort ${hex(Abort.timeout, 8)}`, `abort ${hex(abort.data.readUInt32LE(4), 8)}`);
        await this.expectAlive('a segmented download broken off');
    }

    // PDOs: on an identifier no receive PDO uses, shorter and longer than
    // mapped.
    const used = new Set(this.rpdos.map((p) => p.cobId & 0x7FF));
    const unused = [];
    for (let id = 0x181; id < 0x580 && unused.length < 4; id += 0x47)
        if (!used.has(id) && !restricted(id) && id !== 0x80 + this.node) unused.push(id);
    for (const id of unused) this.bus.send({ id, data: Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]) });
    await this.barrier();
    await this.checkArray(`PDOs on identifiers no receive PDO uses (${unused.map((i) => hex(i, 3)).join(', ')})`);
    this.counts.robustness += unused.length;

    // One without a time-out where there is one: no other error then comes
    // between its length error and the error reset.
    const shorts = this.rpdos.filter((p) => p.masterObjects && p.dimension >= 2 && p.positions.some((x) => x !== null) && this.rpdosTaking(p.cobId, 8).length === 1);
    const short = shorts.find((p) => !p.row.timeoutMs) || shorts[0];
    if (short) await this.checkShortPdo(short);
    const long = this.rpdos.find((p) => p.masterObjects && p.dimension < 8 && this.rpdosTaking(p.cobId, 8).length === 1);
    if (long) {
        const bytes = Buffer.concat([this.freshBytes(long.positions, 92), Buffer.alloc(8 - long.dimension, 0xEE)]);
        this.applyToModel(long.positions, bytes);
        this.bus.send({ id: long.cobId, data: bytes });
        await this.barrier();
        await this.checkArray(`receive PDO ${long.n} (${long.dimension} bytes) sent with 8: its bytes taken`);
        this.counts.robustness += 1;
    }
    // NMT frames of the wrong length change nothing.
    this.bus.send({ id: 0, data: Buffer.from([0x02]) });
    this.bus.send({ id: 0, data: Buffer.from([0x02, this.node, 0x00]) });
    await sleep(150);
    await this.expectState('NMT frames of 1 and 3 bytes', 0x05);

    // A flood: every identifier but NMT's, any length, some 29-bit; then the
    // node still answers, and after reset communication starts as before.
    let seed = 12345;
    const random = () => (seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF);
    const flood = this.options.quick ? 1000 : 3000;
    for (let n = 0; n < flood; ++n) {
        const extended = random() % 16 === 0;
        const id = extended ? random() & 0x1FFFFFFF : 1 + (random() % 0x7FF);
        const data = Buffer.from(Array.from({ length: random() % 9 }, () => random() & 0xFF));
        this.bus.send({ id, data, extended });
        if (n % 50 === 49) await new Promise((resolve) => setImmediate(resolve));
    }
    this.counts.robustness += flood;
    this.counts.flood = flood;
    await this.expectAlive(`a flood of ${flood} frames`);
    const state = await this.control.state();
    if (state.node !== this.node) this.fail('robustness', 'control state after the flood', `node ${this.node}`, `node ${state.node}`);
    await this.afterReset('reset communication after the flood', await this.nmt('resetComm'));
    await this.expectAlive('reset communication after the flood');
};

// A receive PDO shorter than mapped: not taken, the emergency 0x8210 with
// the error register that 0x1001 then reads; the error is over with its
// next frame of the right length, and with no error before it the error
// reset (0x0000, error register 0) follows.
P.checkShortPdo = async function (short) {
    this.counts.robustness += 1;
    const where = `receive PDO ${short.n} (${short.dimension} bytes)`;
    const before = await this.errorRegister();
    let mark = this.log.mark();
    this.bus.send({ id: short.cobId, data: this.freshBytes(short.positions.slice(0, short.dimension - 1), 91) });
    await this.barrier();
    await this.checkArray(`${where} sent with ${short.dimension - 1}: not taken`);
    const raised = await this.emergencyAfter(mark, 0x8210);
    if (!raised) {
        this.fail('emcy', `${where} shorter than mapped`, 'emergency 0x8210', 'none');
        return;
    }
    const during = await this.errorRegister();
    if (during !== raised.register) this.fail('emcy', `0x1001 after ${where} shorter than mapped`, `the emergency's error register ${hex(raised.register, 2)}`, during === null ? 'no answer' : hex(during, 2));
    mark = this.log.mark();
    const bytes = this.freshBytes(short.positions, 93);
    this.applyToModel(short.positions, bytes);
    this.bus.send({ id: short.cobId, data: bytes });
    await this.barrier();
    await this.checkArray(`${where} sent with ${short.dimension} after its length error: taken`);
    if (before !== 0) return;
    const reset = await this.emergencyAfter(mark, 0x0000);
    if (!reset) this.fail('emcy', `${where} of the right length after its length error, no other error`, 'the error reset emergency 0x0000', 'none');
    else if (reset.register !== 0) this.fail('emcy', `the error reset after ${where}'s length error`, 'error register 0x00', hex(reset.register, 2));
    if (short.row.timeoutMs) return;
    const after = await this.errorRegister();
    if (after !== 0) this.fail('emcy', `0x1001 after the error reset of ${where}`, '0x00', after === null ? 'no answer' : hex(after, 2));
};

// ---- the run -------------------------------------------------------------------

async function run(options) {
    const judge = new Judge(options);
    judge.robustnessNotes = [];
    await judge.open();
    const timings = {};
    const phase = async (name, check) => {
        const start = performance.now();
        await check();
        timings[name] = Math.round(performance.now() - start);
        if (judge.busClosed) throw new Error(`the bus connection closed during ${name}`);
    };
    await phase('eds', () => judge.checkEdsFile());
    await phase('start-up', () => judge.checkStartUp());
    await phase('dictionary', () => judge.checkDictionary());
    await phase('operational', () => judge.enterOperational());
    await phase('sdo-writes', () => judge.checkWritesThroughSdo());
    const receiveStart = performance.now();
    await phase('receive-pdos', () => judge.checkReceivePdos());
    await phase('control-sets', () => judge.checkControlSets());
    await phase('client-reads', () => judge.checkClientReads());
    await phase('timers', () => judge.checkTimers());
    await phase('inhibit-time', () => judge.checkInhibitTime());
    await phase('receive-timeouts', () => judge.checkReceiveTimeouts(receiveStart));
    await phase('nmt', () => judge.checkNmt());
    await phase('robustness', () => judge.checkRobustness());

    const f = judge.findings;
    judge.counts.tpdos_seen = judge.tpdos.filter((p) => p.seen).length;
    judge.counts.tpdos = judge.tpdos.length;
    judge.counts.rpdos = judge.rpdos.length;
    judge.counts.frames_seen = judge.log.frames.length;
    judge.counts.frames_sent = judge.bus.sent;
    const summary = {
        result: f.failures.length ? 'fail' : 'pass',
        failures: f.failures.length,
        known: Object.fromEntries(f.known),
        known_examples: Object.fromEntries(f.knownExamples),
        skipped: Object.fromEntries(f.skipped),
        counts: judge.counts,
        notes: judge.robustnessNotes,
        phases_ms: timings,
    };
    console.log(`judge summary ${JSON.stringify(summary, null, 1)}`);
    for (const [kind, count] of f.known) console.log(`KNOWN [${kind}] x${count}: ${f.knownExamples.get(kind)}`);
    console.log(`judge: ${f.failures.length ? `${f.failures.length} failures` : 'no failures'}`);
    judge.bus.close();
    judge.control.close();
    judge.master.stop();
    return f.failures.length ? 1 : 0;
}

module.exports = { run };
