'use strict';
// Every frame seen on the bus, in order, with a way to wait for the next one
// that matches.

class FrameLog {
    constructor() {
        this.frames = [];
        this.waiters = [];
    }

    add(frame) {
        this.frames.push(frame);
        for (const waiter of this.waiters.slice()) {
            if (waiter.match(frame)) {
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                clearTimeout(waiter.timer);
                waiter.resolve(frame);
            }
        }
    }

    // A mark: the frames after it are those seen from now on.
    mark() {
        return this.frames.length;
    }

    since(mark, match = () => true) {
        return this.frames.slice(mark).filter(match);
    }

    // The first frame after `mark` that matches, or null after `timeoutMs`.
    waitFor(match, timeoutMs, mark = this.frames.length) {
        const seen = this.frames.slice(mark).find(match);
        if (seen) return Promise.resolve(seen);
        return new Promise((resolve) => {
            const waiter = { match, resolve };
            waiter.timer = setTimeout(() => {
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                resolve(null);
            }, timeoutMs);
            this.waiters.push(waiter);
        });
    }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { FrameLog, sleep };
