// A web page's side of the stack: over the browser's own WebSocket it has WsRelay load AxCall,
// then calls COM methods through it one request at a time, shows each request and reply, and
// times repeated calls. The outcome is also kept in window.zelSession (a promise of a plain
// object), so that a program driving the browser can read it:
//   { connected, error, status,
//     steps: [{name, request, reply, ms, error, failure, expected, reopened}],
//     timings: [{name, method, param, calls, msPerCall, failed, first}] }
// A reply is {MsgId, Result, Response} as WsRelay sent it; error is null or a text (the
// exchange itself failed); failure is null or why the step failed (the exchange failed, the
// call was refused, or the key answered a device status); expected marks a step that is
// meant to fail; reopened marks a step that met a channel the key no longer knew and was run
// again after the key was reopened. error of the outcome is null when the session ran to its
// end with no failure but expected ones; status is the text the page shows.
//
// The session runs from the form, without leaving the page: the PINs never reach the address,
// the browser's history or the page server. The address may carry the other settings
// (module, relay, session, repeat); with a module it runs the session at once.
'use strict';

const FIXTURE_CLSID = '{5E0C7A21-3B4D-4F6E-9A81-2C7D0E4B9F13}';
const ZELCTL_CLSID = '{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}';
const CONNECT_TIMEOUT_MS = 10000;
const REPLY_TIMEOUT_MS = 10000;

// One WebSocket to WsRelay; one request in flight at a time.
class Relay {
  constructor(url) {
    this.url = url;
    this.socket = null;
    this.pending = null;  // {resolve, reject, timer}
    this.nextId = 1;
  }

  open() {
    return new Promise((resolve, reject) => {
      let socket;
      try {
        socket = new WebSocket(this.url);
      } catch (e) {
        reject(new Error('cannot open ' + this.url + ': ' + e.message));
        return;
      }
      const timer = setTimeout(() => {
        socket.close();
        reject(new Error('no connection to ' + this.url + ' within ' + CONNECT_TIMEOUT_MS + ' ms'));
      }, CONNECT_TIMEOUT_MS);
      socket.onopen = () => {
        clearTimeout(timer);
        this.socket = socket;
        resolve();
      };
      // A refused handshake (an origin WsRelay does not allow) ends here, with code 1006.
      socket.onclose = (event) => {
        clearTimeout(timer);
        const why = new Error('connection closed (code ' + event.code + ')');
        if (this.socket === null) reject(why);
        this.fail(why);
      };
      socket.onmessage = (event) => this.receive(event.data);
    });
  }

  close() {
    if (this.socket) this.socket.close();
  }

  fail(error) {
    if (!this.pending) return;
    const pending = this.pending;
    this.pending = null;
    clearTimeout(pending.timer);
    pending.reject(error);
  }

  receive(data) {
    if (!this.pending) return;
    let reply;
    try {
      reply = JSON.parse(data);
    } catch (e) {
      this.fail(new Error('reply is not JSON: ' + String(data).slice(0, 200)));
      return;
    }
    const pending = this.pending;
    this.pending = null;
    clearTimeout(pending.timer);
    pending.resolve(reply);
  }

  // Sends one request object; resolves to the reply object.
  send(request) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN)
      return Promise.reject(new Error('not connected'));
    if (this.pending) return Promise.reject(new Error('a request is already in flight'));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
          () => this.fail(new Error('no reply within ' + REPLY_TIMEOUT_MS + ' ms')),
          REPLY_TIMEOUT_MS);
      this.pending = {resolve, reject, timer};
      this.socket.send(JSON.stringify(request));
    });
  }

  load(module) {
    return this.send({MsgId: 'L', Module: module});
  }

  invoke(method, clsid, args) {
    const request = {MsgId: String(this.nextId++), Method: method + '|' + clsid};
    const param = ParamText(args);
    if (param !== undefined) request.Param = param;
    return this.send(request);
  }
}

// Device statuses a client meets most, as AxCall writes them (signed decimal).
const DEVICE_STATUS = {
  '-268435455': 'DEV_ERR_NO_DEVICE',
  '-268435454': 'DEV_ERR_INVALID_HANDLE',
  '-268435453': 'DEV_ERR_INVALID_PARAM',
  '-268435452': 'DEV_ERR_COMM',
  '-268435448': 'DEV_ERR_SECURITY_STATUS',
  '-268435447': 'DEV_ERR_AUTH_BLOCKED',
  '-268435442': 'DEV_ERR_FILE_NOT_FOUND',
  '-268435435': 'DEV_ERR_FILE_EXISTS',
  '-1': 'DEV_ERR_UNKNOWN',
};

// Why a reply is a failure, or null: a refused call ("Result" false) or, for ZelCtl's
// methods (deviceStatuses), a device status. A result of a failed key operation is its
// status as negative decimal text; no successful result of them has that form (data is
// base64 or hex, handles and counts are positive).
function ReplyFailure(reply, deviceStatuses) {
  if (!reply.Result) return 'refused: ' + reply.Response;
  const text = String(reply.Response);
  if (!deviceStatuses) return null;
  if (!/^-[0-9]+$/.test(text)) return null;
  const status = (Number(text) >>> 0).toString(16).toUpperCase();
  const name = DEVICE_STATUS[text] ||
      ((Number(text) >>> 0) >>> 8 === 0xF000FF ? 'wrong PIN, ' + (Number(text) & 0xFF) +
          ' tries left' : 'device status');
  return name + ' (0x' + status + ')';
}

// "Param" is a JSON text inside a string: args as an array, or a raw text as given.
function ParamText(args) {
  if (args === undefined) return undefined;
  return typeof args === 'string' ? args : JSON.stringify(args);
}

// Bytes 0..n-1 modulo 256 as base64: the size of a full data-area read.
function PatternBase64(n) {
  let text = '';
  for (let i = 0; i < n; ++i) text += String.fromCharCode(i % 256);
  return btoa(text);
}

// The calls of the session with the test COM server.
function FixtureSession() {
  return {
    clsid: FIXTURE_CLSID,
    steps: [
      {name: 'echo-integer', method: 'EchoI4', args: [-42]},
      {name: 'echo-text', method: 'EchoBstr', args: ['h\u00e9llo \u20ac']},
      {name: 'concat', method: 'Concat3', args: [1, 2, 3]},
      // Two calls that show what a client sees when a call is refused.
      {name: 'no-such-method', method: 'NoSuchMethod', args: [], expect: 'failure'},
      {name: 'bad-param', method: 'EchoI4', args: '[1', expect: 'failure'},
    ],
    timed: [
      // A short reply, and the reply size of a full data-area read (8192 bytes in base64).
      {name: 'short-reply', method: 'EchoUI4', args: [4026531841]},
      {name: 'data-area-sized-reply', method: 'EchoBstr', args: [PatternBase64(8192)]},
    ],
  };
}

// The session with a key through ZelCtl: open the first key, use its PIN, data area, random
// numbers, an RSA pair in a private-key file, the update key and an update packet, and close.
// Arguments that depend on earlier replies are functions of the outcome so far.
const RSA_FILE_ID = 0x1001;
const DATA_FILE_ID = 0x1002;

// A step's latest run: a step run again after a reopen counts with its second outcome.
function LastStep(outcome, name) {
  for (let i = outcome.steps.length - 1; i >= 0; --i)
    if (outcome.steps[i].name === name) return outcome.steps[i];
  return undefined;
}

function Succeeded(outcome, name) {
  const step = LastStep(outcome, name);
  return Boolean(step && !step.failure);
}

function ReplyOf(outcome, name) {
  const step = LastStep(outcome, name);
  return step && step.reply ? step.reply.Response : '';
}

// The handle of the key as last opened, or null once it was closed with no open after that.
// The handle comes back as signed decimal text; the methods take it unsigned.
function CurrentHandle(outcome) {
  for (let i = outcome.steps.length - 1; i >= 0; --i) {
    const step = outcome.steps[i];
    if (step.name === 'reopen-close') return null;
    if ((step.name === 'open' || step.name === 'reopen-open') && !step.failure)
      return Number(step.reply.Response) >>> 0;
  }
  return null;
}

// 0xF0000008 (0x6982 from the key): no PIN verified yet, or the key no longer knows this
// link's channel. The key keeps the channels of its last few handshakes only, and every
// open and enumeration of every page is one, so with several pages at work a channel is
// pushed out. Reopening the key gives a fresh one.
const SECURITY_STATUS = '-268435448';

function ChannelLost(step) {
  return Boolean(step.reply && step.reply.Result && String(step.reply.Response) === SECURITY_STATUS);
}

// n bytes (i * 7 + 3) modulo 256 as base64; the first byte 0 keeps a raw RSA block below
// any modulus.
function RawBlockBase64(n) {
  let text = '\0';
  for (let i = 1; i < n; ++i) text += String.fromCharCode((i * 7 + 3) % 256);
  return btoa(text);
}

// settings holds what the form says (the PINs from its fields, never from the address).
function KeySession(settings) {
  const pin = settings.get('pin') || '';
  const adminPin = settings.get('adminpin') || '';
  const handle = CurrentHandle;
  const dataText = PatternBase64(256);
  const block = RawBlockBase64(128);
  const fileData = btoa('written by an update packet, 32B');
  return {
    clsid: ZELCTL_CLSID,
    deviceStatuses: true,
    steps: [
      {name: 'enum', method: 'Zel_Enum', args: []},
      {name: 'open', method: 'Zel_Open', args: [0]},
      {name: 'verify-user-pin', method: 'Zel_VerifyPIN', args: (o) => [handle(o), 0, pin],
       secret: 2},
      {name: 'write-data', method: 'Zel_WriteData', args: (o) => [handle(o), 0, dataText]},
      {name: 'read-data', method: 'Zel_ReadData', args: (o) => [handle(o), 0, 256]},
      {name: 'random', method: 'Zel_GenRandom', args: (o) => [handle(o), 16]},
      {name: 'verify-admin-pin', method: 'Zel_VerifyPIN', args: (o) => [handle(o), 1, adminPin],
       secret: 2},
      {name: 'rsa-file-attr', method: 'Zel_Set_PRIKEY_FILE_ATTR',
       args: [0, 1024, 0xFFFFFFFF, 1, 0, 0]},
      {name: 'create-rsa-file', method: 'Zel_CreateFile',
       args: (o) => [handle(o), 2, RSA_FILE_ID, ReplyOf(o, 'rsa-file-attr')]},
      {name: 'generate-rsa', method: 'Zel_RsaGenPubPriKey', args: (o) => [handle(o), RSA_FILE_ID]},
      {name: 'rsa-public-key', method: 'Zel_ReadRsaPub', args: []},
      {name: 'rsa-private-key', method: 'Zel_ReadRsaPri', args: []},
      {name: 'sign', method: 'Zel_RsaPri', args: (o) => [handle(o), RSA_FILE_ID, 1024, 1, block]},
      {name: 'check-signature', method: 'Zel_RsaPub',
       args: (o) => {
         const pub = ReplyOf(o, 'rsa-public-key');
         return [handle(o), 1024, 1, pub, pub.length, ReplyOf(o, 'sign')];
       }},
      {name: 'set-update-key', method: 'Zel_SetUpdatePriKey',
       args: (o) => [handle(o), ReplyOf(o, 'rsa-private-key')]},
      {name: 'data-file-attr', method: 'Zel_Set_DATA_FILE_ATTR', args: [64, 0, 0]},
      {name: 'create-data-file', method: 'Zel_CreateFile',
       args: (o) => [handle(o), 1, DATA_FILE_ID, ReplyOf(o, 'data-file-attr')]},
      {name: 'hardware-id', method: 'Zel_GetDongleInfo', args: [0, 2]},
      {name: 'make-update-packet', method: 'Zel_MakeUpdatePacket',
       args: (o) => [handle(o), ReplyOf(o, 'hardware-id'), 2, 1, DATA_FILE_ID, 0, fileData,
                     ReplyOf(o, 'rsa-public-key'), 1024]},
      {name: 'apply-update-packet', method: 'Zel_Update',
       args: (o) => [handle(o), ReplyOf(o, 'make-update-packet')]},
      {name: 'read-updated-file', method: 'Zel_ReadFile',
       args: (o) => [handle(o), DATA_FILE_ID, 0, 32]},
    ],
    timed: [
      {name: 'Zel_GenRandom', method: 'Zel_GenRandom', args: (o) => [handle(o), 16]},
      {name: 'Zel_ReadData-8192', method: 'Zel_ReadData', args: (o) => [handle(o), 0, 8192]},
    ],
    // A step that meets SECURITY_STATUS is run once more after these: the old link closed,
    // the key opened again and the PINs verified so far verified again. A second
    // SECURITY_STATUS fails the step.
    reopen: [
      {name: 'reopen-close', method: 'Zel_Close', args: (o) => [handle(o)]},
      {name: 'reopen-enum', method: 'Zel_Enum', args: []},
      {name: 'reopen-open', method: 'Zel_Open', args: [0]},
      {name: 'reopen-verify-user-pin', method: 'Zel_VerifyPIN', args: (o) => [handle(o), 0, pin],
       secret: 2, when: (o) => Succeeded(o, 'verify-user-pin')},
      {name: 'reopen-verify-admin-pin', method: 'Zel_VerifyPIN',
       args: (o) => [handle(o), 1, adminPin], secret: 2,
       when: (o) => Succeeded(o, 'verify-admin-pin')},
    ],
    // Run also after a failure, as a client cleans up, while the key is open.
    last: [{name: 'close', method: 'Zel_Close', args: (o) => [handle(o)],
            when: (o) => CurrentHandle(o) !== null}],
  };
}

const Sessions = {fixture: FixtureSession, key: KeySession};

class Page {
  constructor(settings) {
    this.settings = settings;
    this.outcome = {connected: false, error: null, status: '', steps: [], timings: []};
  }

  status(text) {
    this.outcome.status = text;
    document.getElementById('status').textContent = text;
  }

  // A row of the calls table. The request shown there has its PIN masked (step.secret: the
  // argument's index); the outcome keeps the request as sent.
  show(step) {
    const row = document.createElement('tr');
    let request = step.request;
    if (step.secret !== undefined) {
      const args = JSON.parse(request.Param);
      args[step.secret] = '\u2022'.repeat(8);
      request = {Method: request.Method, Param: JSON.stringify(args)};
    }
    if (step.failure) row.className = step.expected || step.reopened ? 'failed expected' : 'failed';
    const verdict = !step.failure ? 'ok'
        : 'failed: ' + step.failure + (step.expected ? ' (expected)' : '') +
          (step.reopened ? ' (reopening the key, then once more)' : '');
    const cells = [step.name, JSON.stringify(request),
                   step.error ? step.error : JSON.stringify(step.reply),
                   verdict, step.ms.toFixed(2)];
    cells.forEach((text, i) => {
      const cell = document.createElement('td');
      cell.textContent = text.length > 300 ? text.slice(0, 300) + '\u2026' : text;
      if (i === 1 || i === 2 || i === 3) cell.className = 'text';
      row.appendChild(cell);
    });
    document.querySelector('#calls tbody').appendChild(row);
  }

  showTiming(timing) {
    const row = document.createElement('tr');
    if (timing.failed) row.className = 'failed';
    [timing.name, String(timing.calls), timing.msPerCall.toFixed(3), String(timing.failed)]
        .forEach((text) => {
          const cell = document.createElement('td');
          cell.textContent = text;
          row.appendChild(cell);
        });
    document.querySelector('#timings tbody').appendChild(row);
  }

  // One request as a step. A failed exchange ends the session at once; any other failure
  // that was not expected ends it after the clean-up steps (see run), unless reopen(step)
  // says the step is to run again after a reopen.
  async step(name, request, send, expected, reopen, secret) {
    const started = performance.now();
    const step = {name, request, reply: null, ms: 0, error: null, failure: null,
                  expected: Boolean(expected), reopened: false, secret};
    try {
      step.reply = await send();
      step.failure = ReplyFailure(step.reply, this.deviceStatuses);
    } catch (e) {
      step.error = e.message;
      step.failure = e.message;
    }
    step.ms = performance.now() - started;
    step.reopened = Boolean(!step.error && reopen && reopen(step));
    this.outcome.steps.push(step);
    this.show(step);
    if (step.error) throw new Error(name + ': ' + step.error);
    if (step.failure && !step.expected && !step.reopened)
      this.failures.push(name + ': ' + step.failure);
    return step;
  }

  // One call of the session as a step; its arguments may depend on earlier replies.
  // With session.reopen, a call that meets a channel the key no longer knows is run once
  // more after the reopen steps.
  async call(relay, session, call, mayReopen) {
    const attempt = (c, reopen) => {
      const args = typeof c.args === 'function' ? c.args(this.outcome) : c.args;
      return this.step(c.name, {Method: c.method, Param: ParamText(args)},
                       () => relay.invoke(c.method, session.clsid, args), c.expect === 'failure',
                       reopen, c.secret);
    };
    const reopen = mayReopen && session.reopen ? ChannelLost : null;
    const first = await attempt(call, reopen);
    if (!first.reopened) return;
    for (const step of session.reopen) {
      if (this.failures.length) return;
      if (!step.when || step.when(this.outcome)) await attempt(step, null);
    }
    if (!this.failures.length) await attempt(call, null);
  }

  async time(relay, clsid, call, repeat) {
    const args = typeof call.args === 'function' ? call.args(this.outcome) : call.args;
    const timing = {name: call.name, method: call.method + '|' + clsid, param: ParamText(args),
                    calls: repeat, msPerCall: 0, failed: 0, first: null};
    const started = performance.now();
    for (let i = 0; i < repeat; ++i) {
      const reply = await relay.invoke(call.method, clsid, args);
      if (i === 0) timing.first = reply;
      if (ReplyFailure(reply, this.deviceStatuses)) ++timing.failed;
    }
    timing.msPerCall = (performance.now() - started) / repeat;
    this.outcome.timings.push(timing);
    this.showTiming(timing);
    if (timing.failed) {
      this.failures.push(call.name + ': ' + timing.failed + ' of ' + repeat + ' timed calls ' +
                         'failed, the first with ' +
                         (ReplyFailure(timing.first, this.deviceStatuses) || 'success'));
    }
  }

  async run() {
    const module = this.settings.get('module');
    const relay = new Relay(this.settings.get('relay') || 'ws://127.0.0.1:7321/');
    const makeSession = Sessions[this.settings.get('session') || 'key'];
    const repeat =
        Math.max(1, Math.min(1000, parseInt(this.settings.get('repeat') || '20', 10) || 20));
    this.failures = [];
    try {
      if (!makeSession) throw new Error('unknown session ' + this.settings.get('session'));
      const session = makeSession(this.settings);
      this.deviceStatuses = Boolean(session.deviceStatuses);
      this.status('connecting to ' + relay.url);
      await relay.open();
      this.outcome.connected = true;
      this.status('connected');
      await this.step('load', {MsgId: 'L', Module: module}, () => relay.load(module));
      // A real client stops at the first unexpected failure: later calls build on earlier
      // replies. It still cleans up (closes the key it opened).
      for (const call of session.steps) {
        if (this.failures.length) break;
        await this.call(relay, session, call, true);
      }
      for (const call of session.timed || []) {
        if (this.failures.length) break;
        await this.time(relay, session.clsid, call, repeat);
      }
      for (const call of session.last || []) {
        if (!call.when || call.when(this.outcome)) await this.call(relay, session, call, false);
      }
      if (this.failures.length) throw new Error(this.failures.join('; '));
      const expected = this.outcome.steps.filter((s) => s.failure && s.expected).length;
      const reopened = this.outcome.steps.filter((s) => s.reopened).length;
      this.status('done: ' + this.outcome.steps.length + ' steps' +
                  (expected ? ', ' + expected + ' of them failed as expected' : '') +
                  (reopened ? ', ' + reopened + ' of them run again after reopening the key'
                            : '') +
                  ', ' + this.outcome.timings.length + ' timed calls');
    } catch (e) {
      this.outcome.error = e.message;
      this.status('failed: ' + e.message);
    } finally {
      relay.close();
    }
    return this.outcome;
  }
}

// The settings the address may carry; the PINs are never among them.
const ADDRESS_SETTINGS = ['module', 'relay', 'session', 'repeat'];
const FORM_SETTINGS = ADDRESS_SETTINGS.concat(['pin', 'adminpin']);

// What the form's fields say now, by setting name.
function FormSettings() {
  const settings = new Map();
  for (const name of FORM_SETTINGS) settings.set(name, document.getElementById(name).value);
  return settings;
}

// Runs one session from the form; the page stays where it is.
function RunFromForm() {
  const button = document.querySelector('#settings button');
  button.disabled = true;
  for (const body of document.querySelectorAll('#calls tbody, #timings tbody'))
    body.textContent = '';
  window.zelSession = new Page(FormSettings()).run();
  window.zelSession.finally(() => { button.disabled = false; });
}

(function start() {
  const address = new URLSearchParams(location.search);
  for (const name of ADDRESS_SETTINGS) {
    if (address.has(name)) document.getElementById(name).value = address.get(name);
  }
  document.getElementById('settings').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!document.querySelector('#settings button').disabled) RunFromForm();
  });
  if (address.get('module')) RunFromForm();
})();
