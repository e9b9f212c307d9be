#!/usr/bin/env node
'use strict';
// An independent CANopen master that judges a node against its EDS: it joins
// the node's bus through a socketcand server, speaks to it with node-canopen
// (SDO client, PDOs, NMT, emergencies) and reads and sets the node's data
// array through its control port, standing in for the DALI side.
//
//   node judge.js --eds FILE --node ID --bus HOST:PORT[/BUS] --control PORT
//                 --expect FILE [--accept KIND,...] [--quick]
//
// The expectations file (JSON) says which data-array positions each row of
// the node's tables uses; the judge knows nothing else of the node than that
// file and the EDS. Every disagreement is a finding of a kind; kinds named by
// --accept are reported as known, any other fails the run (exit 1). A run
// that cannot start (bad arguments, no bus) exits 2.

const fs = require('fs');
const { Device, Eds, DataType, ObjectType } = require('./lib/canopen');
const { SocketcandBus } = require('./lib/socketcand');
const { Control } = require('./lib/control');
const { FrameLog, sleep } = require('./lib/frames');
const dict = require('./lib/dictionary');

const ArraySize = 1440;

// ---- arguments ----------------------------------------------------------

function parseArguments(argv) {
    const options = { accept: new Set() };
    for (let n = 0; n < argv.length; ++n) {
        const name = argv[n];
        const value = argv[n + 1];
        const take = () => {
            if (value === undefined) throw new Error(`missing value after ${name}`);
            ++n;
            return value;
        };
        switch (name) {
            case '--eds': options.eds = take(); break;
            case '--node': options.node = Number(take()); break;
            case '--bus': options.bus = take(); break;
            case '--control': options.control = Number(take()); break;
            case '--expect': options.expect = take(); break;
            case '--accept': for (const kind of take().split(',')) if (kind) options.accept.add(kind); break;
            case '--quick': options.quick = true; break;
            default: throw new Error(`unknown argument ${name}`);
        }
    }
    for (const required of ['eds', 'node', 'bus', 'control', 'expect'])
        if (options[required] === undefined || Number.isNaN(options[required])) throw new Error(`--${required} is required`);
    const bus = /^(\[[^\]]+\]|[^:/]+):(\d+)(?:\/(.+))?$/.exec(options.bus);
    if (!bus) throw new Error(`--bus: HOST:PORT[/BUS], not ${options.bus}`);
    options.busHost = bus[1].replace(/^\[|\]$/g, '');
    options.busPort = Number(bus[2]);
    options.busName = bus[3] || 'can0';
    return options;
}

// ---- findings -------------------------------------------------------------

class Findings {
    constructor(accept) {
        this.accept = accept;
        this.failures = [];
        this.known = new Map(); // kind -> count
        this.knownExamples = new Map();
        this.skipped = new Map();
    }

    add(kind, where, expected, got) {
        const text = `${where}: expected ${expected}, got ${got}`;
        if (this.accept.has(kind)) {
            this.known.set(kind, (this.known.get(kind) || 0) + 1);
            if (!this.knownExamples.has(kind)) this.knownExamples.set(kind, text);
            return;
        }
        this.failures.push(`[${kind}] ${text}`);
        if (this.failures.length <= 200) console.log(`FAIL [${kind}] ${text}`);
    }

    skip(reason) {
        this.skipped.set(reason, (this.skipped.get(reason) || 0) + 1);
    }
}

// ---- helpers --------------------------------------------------------------

const hex = (value, width = 0) => '0x' + (value >>> 0).toString(16).toUpperCase().padStart(width, '0');
const bytesText = (buffer) => (buffer ? `[${Array.from(buffer, (b) => b.toString(16).padStart(2, '0')).join(' ')}]` : 'nothing');
const entryName = (index, sub) => `${hex(index, 4)}sub${sub}`;

// CiA 301's restricted CAN-IDs: no PDO may use them.
const Restricted = [[0x000, 0x000], [0x001, 0x07F], [0x101, 0x180], [0x581, 0x5FF], [0x601, 0x67F], [0x6E0, 0x6FF], [0x701, 0x77F], [0x780, 0x7FF]];
const restricted = (id) => Restricted.some(([low, high]) => id >= low && id <= high);
// A PDO's COB-ID makes it run when bit 31 is clear and its 11-bit id is free.
const pdoRuns = (cobId) => !(cobId & 0x80000000) && !(cobId & 0x20000000) && !restricted(cobId & 0x7FF);

// The bytes of an SDO entry of N Byte `size`, as the EDS types it.
const entryLength = (size) => (size === 1 ? 1 : size === 2 ? 2 : 4);

// Positions of an expectations row, one per byte of `length`: a number in
// the data array, or null for a byte that reads as 0 and is not written.
function positionsOf(row, length) {
    const out = [];
    for (let k = 0; k < length; ++k) {
        const p = row.positions[k];
        out.push(Number.isInteger(p) && p >= 0 && p < ArraySize ? p : null);
    }
    return out;
}

// ---- the judge --------------------------------------------------------------

class Judge {
    constructor(options) {
        this.options = options;
        this.node = options.node;
        this.findings = new Findings(options.accept);
        this.log = new FrameLog();
        this.counts = {
            entries: 0, objects: 0, uploads: 0, downloads: 0, writes_refused: 0, checked_readbacks: 0,
            tpdo_frames: 0, tpdos_seen: 0, tpdo_changes: 0, rpdos_sent: 0, timers_checked: 0,
            client_downloads: 0, client_uploads: 0, array_checks: 0, emergencies: 0, nmt_checks: 0, robustness: 0,
        };
        this.model = Buffer.alloc(ArraySize);
        this.state = 'unknown';
        this.emergencies = [];
    }

    fail(kind, where, expected, got) {
        this.findings.add(kind, where, expected, got);
    }

    // ---- set-up ---------------------------------------------------------

    async open() {
        const o = this.options;
        this.sections = dict.readSections(o.eds);
        this.eds = Eds.fromFile(o.eds);
        this.expect = JSON.parse(fs.readFileSync(o.expect, 'utf8'));
        this.entries = dict.dictionaryEntries(this.eds, this.sections);

        this.master = new Device({ eds: new Eds(), id: this.masterId(), enableLss: false });
        this.master.eds.addSdoClientParameter(this.node, 0x600 + this.node, 0x580 + this.node);
        this.master.eds.addEmcyConsumer(0x80 + this.node);
        this.buildPdos();

        this.bus = await SocketcandBus.connect(o.busHost, o.busPort, o.busName);
        this.bus.on('close', () => { this.busClosed = true; });
        this.master.on('message', (message) => this.bus.send(message));
        this.bus.on('message', (frame) => this.onFrame(frame));
        this.master.sdo.start();
        this.master.pdo.start();
        this.master.emcy.start();
        this.master.emcy.on('emergency', ({ em }) => {
            this.counts.emergencies += 1;
            this.emergencies.push({ code: em.code, register: em.register, info: em.info, time: performance.now() });
            // CiA 301: while an error is signalled, the error register has
            // its generic error (bit 0) set.
            if (em.code !== 0 && !(em.register & 0x01))
                this.fail('emcy', `emergency ${hex(em.code, 4)}`, 'an error register with bit 0 (generic error) set', hex(em.register, 2));
        });
        this.control = await Control.connect(o.control);
        this.fakeServers();
    }

    // An id for the master that no table uses; it serves nothing on it.
    masterId() {
        const used = new Set([this.node, ...this.expect.clientRead.map((r) => r.node), ...this.expect.clientWrite.map((r) => r.node)]);
        for (let id = 127; id >= 1; --id) if (!used.has(id)) return id;
        return this.node === 127 ? 126 : 127;
    }

    onFrame(frame) {
        this.master.receive(frame);
        this.log.add(frame);
        const tpdo = this.tpdoByCobId.get(frame.id);
        if (tpdo && !frame.extended && frame.id !== 0x80 + this.node) {
            this.counts.tpdo_frames += 1;
            tpdo.seen = (tpdo.seen || 0) + 1;
        }
        this.serveClientRequest(frame);
    }

    // The node's PDOs from the EDS (COB-ID and mapping) with their positions
    // from the expectations; the master sends the node's receive PDOs and
    // receives its transmit PDOs through node-canopen's PDO service.
    buildPdos() {
        this.rpdos = [];
        this.tpdos = [];
        this.tpdoByCobId = new Map();
        let dataIndex = 0x2000;
        const entries = (count) => {
            const list = [];
            for (let j = 0; j < count; ++j) {
                list.push(this.master.eds.addEntry(dataIndex++, {
                    parameterName: 'PDO byte', objectType: ObjectType.VAR, dataType: DataType.UNSIGNED8, accessType: 'rw',
                }));
            }
            return list;
        };
        const edsPdo = (index) => {
            try { return this.eds._parsePdo(index); }
            catch (error) { return { error: error.message }; }
        };
        for (const [kind, rows, commBase, list] of [['receive', this.expect.receive, 0x1400, this.rpdos], ['transmit', this.expect.transmit, 0x1800, this.tpdos]]) {
            rows.forEach((row, i) => {
                const dimension = Math.min(8, row.dimension);
                const pdo = { kind, n: i + 1, row, cobId: row.cobId, dimension, positions: positionsOf(row, dimension), dataObjects: [] };
                pdo.runs = pdoRuns(row.cobId) && row.dimension > 0;
                if (i < 30) {
                    const comm = this.eds.getEntry(commBase + i);
                    const described = edsPdo(commBase + i);
                    const edsCobId = comm && comm.at(1) ? comm.at(1).value : null;
                    if (edsCobId !== row.cobId)
                        this.fail('eds-vs-tables', `${kind} PDO ${i + 1} COB-ID (${hex(commBase + i, 4)}sub1)`, hex(row.cobId), edsCobId === null ? 'no entry' : hex(edsCobId));
                    if (described && described.error)
                        this.fail('eds-mapping', `${kind} PDO ${i + 1}`, 'a PDO node-canopen can read', described.error);
                    else if (described && described.dataSize !== dimension)
                        this.fail('eds-vs-tables', `${kind} PDO ${i + 1} mapping`, `${dimension} bytes`, `${described.dataSize}`);
                    else if (described)
                        pdo.dataObjects = described.dataObjects.map((o) => ({ index: o.index, sub: o.subIndex ?? 0 }));
                }
                list.push(pdo);
            });
        }
        const rx = this.eds.getEntry(0x1400 + 30) ? 'more than 30' : null;
        if (rx) this.fail('eds-vs-tables', 'receive PDOs', 'at most 30 in the EDS', rx);
        // Transmit PDOs the master can tell apart: one per COB-ID, and not on
        // the node's emergency identifier.
        const counts = new Map();
        for (const pdo of this.tpdos) if (pdo.runs) counts.set(pdo.cobId, (counts.get(pdo.cobId) || 0) + 1);
        for (const pdo of this.tpdos) {
            pdo.distinct = pdo.runs && counts.get(pdo.cobId) === 1 && pdo.cobId !== 0x80 + this.node && pdo.cobId !== 0x80;
            if (pdo.runs && !pdo.distinct) this.findings.skip(`transmit PDO sharing its COB-ID ${hex(pdo.cobId)}`);
            if (pdo.distinct) {
                this.tpdoByCobId.set(pdo.cobId, pdo);
                this.master.eds.addReceivePdo({ cobId: pdo.cobId, transmissionType: 0xFE, dataObjects: entries(pdo.dimension) });
            }
        }
        // The master sends each receive PDO the node takes on its own COB-ID.
        const sent = new Set();
        for (const pdo of this.rpdos) {
            if (!pdo.runs || sent.has(pdo.cobId)) continue;
            sent.add(pdo.cobId);
            pdo.masterObjects = entries(pdo.dimension);
            this.master.eds.addTransmitPdo({ cobId: pdo.cobId, transmissionType: 0xFF, dataObjects: pdo.masterObjects });
        }
    }

    // The data bytes a transmit PDO carries now, by the model.
    tpdoBytes(pdo) {
        return Buffer.from(pdo.positions.map((p) => (p === null ? 0 : this.model[p])));
    }

    // What node-canopen decoded of the last frame of a transmit PDO.
    decodedTpdo(pdo) {
        const map = this.master.pdo.receiveMap[pdo.cobId];
        return map ? Buffer.concat(map.dataObjects.map((o) => o.raw)) : null;
    }

    // ---- the other nodes the node's SDO client tables ask ---------------

    // Every node the SDO client tables name, but the node itself, answers as
    // a plain SDO server: a read row's object gives the bytes the model holds
    // at the row's positions (so that polling changes nothing unless the
    // judge means it to), and a write row's object takes what it is sent.
    fakeServers() {
        this.clientObjects = new Map(); // "node:index:sub" -> { read, write, downloads }
        const key = (r) => `${r.node}:${r.index}:${r.sub}`;
        const objectOf = (r) => {
            if (!this.clientObjects.has(key(r))) this.clientObjects.set(key(r), { read: [], write: [], downloads: [], uploads: 0 });
            return this.clientObjects.get(key(r));
        };
        for (const row of this.expect.clientRead) objectOf(row).read.push(row);
        for (const row of this.expect.clientWrite) objectOf(row).write.push(row);
        this.served = new Set();
        for (const row of [...this.expect.clientRead, ...this.expect.clientWrite])
            if (row.node >= 1 && row.node <= 127 && row.node !== this.node) this.served.add(row.node);
        this.serving = true;
    }

    serveClientRequest(frame) {
        if (frame.extended || frame.id < 0x601 || frame.id > 0x67F || frame.data.length !== 8) return;
        const server = frame.id - 0x600;
        if (!this.served.has(server) || !this.serving) return;
        const data = frame.data;
        const index = data.readUInt16LE(1), sub = data[3];
        const object = this.clientObjects.get(`${server}:${index}:${sub}`);
        const answer = Buffer.alloc(8);
        data.copy(answer, 1, 1, 4);
        const abort = (code) => {
            answer[0] = 0x80;
            answer.writeUInt32LE(code, 4);
            this.bus.send({ id: 0x580 + server, data: answer });
        };
        switch (data[0] >> 5) {
            case 2: { // initiate upload
                if (!object || !object.read.length) return abort(0x06020000);
                const row = object.read[0];
                const length = entryLength(row.size);
                const bytes = positionsOf(row, length).map((p) => (p === null ? 0 : this.model[p]));
                object.uploads += 1;
                this.counts.client_uploads += 1;
                answer[0] = 0x43 | ((4 - length) << 2);
                Buffer.from(bytes).copy(answer, 4);
                this.bus.send({ id: 0x580 + server, data: answer });
                return;
            }
            case 1: { // initiate download
                if (!object || !object.write.length) return abort(0x06020000);
                if (!(data[0] & 0x02)) return abort(0x05040001);
                const length = data[0] & 0x01 ? 4 - ((data[0] >> 2) & 3) : 4;
                object.downloads.push({ data: Buffer.from(data.subarray(4, 4 + length)), time: frame.time });
                this.counts.client_downloads += 1;
                answer[0] = 0x60;
                this.bus.send({ id: 0x580 + server, data: answer });
                return;
            }
            case 4: return; // abort
            default: return abort(0x05040001);
        }
    }

    // ---- SDO through node-canopen -----------------------------------------

    // { data } or { abort } or { timeout }; the answer's multiplexer is checked.
    async sdo(kind, index, sub, data, timeout = 400) {
        const mark = this.log.mark();
        const fromNode = (f) => f.id === 0x580 + this.node && !f.extended;
        try {
            let value;
            if (kind === 'upload') {
                value = await this.master.sdo.upload({ deviceId: this.node, index, subIndex: sub, timeout, dataType: DataType.OCTET_STRING });
                this.counts.uploads += 1;
                value = Buffer.from(value);
            }
            else {
                await this.master.sdo.download({ deviceId: this.node, index, subIndex: sub, data, timeout });
                this.counts.downloads += 1;
            }
            const first = this.log.since(mark, fromNode)[0];
            if (first && (first.data.readUInt16LE(1) !== index || first.data[3] !== sub))
                this.fail('sdo-multiplexer', `${kind} ${entryName(index, sub)}`, 'the answer naming the entry asked', `${entryName(first.data.readUInt16LE(1), first.data[3])}`);
            return { data: value };
        }
        catch (error) {
            const aborted = this.log.since(mark, (f) => fromNode(f) && f.data[0] === 0x80)[0];
            if (aborted) return { abort: aborted.data.readUInt32LE(4) };
            if (error.code !== undefined) return { timeout: true };
            throw error;
        }
    }

    upload(index, sub, timeout) {
        return this.sdo('upload', index, sub, null, timeout);
    }

    // Object 0x1001, or null when the node does not answer it.
    async errorRegister() {
        const read = await this.upload(0x1001, 0);
        return read.data && read.data.length === 1 ? read.data[0] : null;
    }

    // The node's first emergency of `code` after `mark`, as the bus carried
    // it: { code, register, frame }, or null after `timeoutMs`.
    async emergencyAfter(mark, code, timeoutMs = 300) {
        const frame = await this.log.waitFor((f) => f.id === 0x80 + this.node && !f.extended && f.data.length === 8 && f.data.readUInt16LE(0) === code, timeoutMs, mark);
        return frame ? { code, register: frame.data[2], frame } : null;
    }

    download(index, sub, data, timeout) {
        return this.sdo('download', index, sub, Buffer.from(data), timeout);
    }

    static resultText(result) {
        if (result.timeout) return 'no answer';
        if (result.abort !== undefined) return `abort ${hex(result.abort, 8)}`;
        return result.data ? `data ${bytesText(result.data)}` : 'success';
    }

    // ---- NMT and the node's state --------------------------------------------

    async nmt(command, target = this.node) {
        const calls = { start: 'startNode', stop: 'stopNode', preop: 'enterPreOperational', resetNode: 'resetNode', resetComm: 'resetCommunication' };
        const mark = this.log.mark();
        this.master.nmt[calls[command]](target);
        return mark;
    }

    async bootUp(mark, timeoutMs = 3000) {
        return this.log.waitFor((f) => f.id === 0x700 + this.node && !f.extended && f.data.length === 1 && f.data[0] === 0, timeoutMs, mark);
    }

    // Checks that the node reports `expected` (0x7F, 0x05, 0x04) in its
    // heartbeat and through its control port.
    async expectState(where, expected) {
        const names = { 0x7F: 'pre-operational', 0x05: 'operational', 0x04: 'stopped' };
        this.counts.nmt_checks += 1;
        // A heartbeat the node sent before it took the command may still be
        // on its way: the state must show within a few heartbeats.
        const mark = this.log.mark();
        const beat = (f) => f.id === 0x700 + this.node && !f.extended && f.data.length === 1 && f.data[0] !== 0;
        const got = await this.log.waitFor((f) => beat(f) && f.data[0] === expected, 1500, mark);
        if (!got) {
            const last = this.log.since(mark, beat).pop();
            this.fail('nmt', `${where}: heartbeat state`, hex(expected, 2), last ? hex(last.data[0], 2) : 'no heartbeat');
        }
        const control = await this.control.state();
        if (control.state !== names[expected]) this.fail('nmt', `${where}: control state`, names[expected], control.state);
        this.state = names[expected];
    }

    // ---- the data array --------------------------------------------------------

    async readModel() {
        this.model = await this.control.get(0, ArraySize);
    }

    async checkArray(where) {
        this.counts.array_checks += 1;
        const array = await this.control.get(0, ArraySize);
        for (let p = 0; p < ArraySize; ++p) {
            if (array[p] !== this.model[p]) {
                const wrong = [];
                for (let q = p; q < ArraySize && wrong.length < 8; ++q)
                    if (array[q] !== this.model[q]) wrong.push(`${q}: ${hex(this.model[q], 2)} not ${hex(array[q], 2)}`);
                this.fail('data-array', where, 'the array as written', `differences at ${wrong.join(', ')}`);
                this.model = array;
                return false;
            }
        }
        return true;
    }

    // The node has handled every frame the judge sent before: it answers an
    // SDO request sent after them.
    async barrier() {
        await this.upload(0x1000, 0);
    }

    // A value at `positions` that differs from what the model holds there.
    freshBytes(positions, seed) {
        return Buffer.from(positions.map((p, k) => {
            let value = (seed * 29 + k * 71 + 0x35) & 0xFF;
            if (p !== null && value === this.model[p]) value ^= 0x5A;
            return value;
        }));
    }

    // Applies bytes to the model as the node writes them: in order, a byte
    // without a position is dropped. Returns the positions that changed.
    applyToModel(positions, bytes) {
        const changed = new Set();
        positions.forEach((p, k) => {
            if (p === null || k >= bytes.length) return;
            if (this.model[p] !== bytes[k]) changed.add(p);
            this.model[p] = bytes[k];
        });
        return changed;
    }
}

module.exports = { Judge, parseArguments, hex, bytesText, entryName, entryLength, positionsOf, pdoRuns, restricted, ArraySize };

if (require.main === module) {
    require('./lib/checks');
    const { run } = require('./lib/run');
    let options;
    try {
        options = parseArguments(process.argv.slice(2));
    }
    catch (error) {
        console.error(`judge: ${error.message}`);
        console.error('usage: node judge.js --eds FILE --node ID --bus HOST:PORT[/BUS] --control PORT --expect FILE [--accept KIND,...] [--quick]');
        process.exit(2);
    }
    run(options).then((code) => process.exit(code), (error) => {
        console.error(`judge: ${error.stack || error.message}`);
        process.exit(2);
    });
}
