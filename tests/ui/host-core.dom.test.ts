import { afterEach, describe, expect, it } from 'vitest';
import { DB_LAST_INSERT_ROWID, DB_OPEN, DB_QUERY, DB_RUN } from '../../ui/host/commands';
import { invoke } from '../../ui/host/core';

type Sent = { command: string; argsJson: string };

function installChannel(answer: (sent: Sent) => Promise<string>): Sent[] {
  const sent: Sent[] = [];
  window.__QUOR_IPC__ = {
    invoke(command, argsJson) {
      const call = { command, argsJson };
      sent.push(call);
      return answer(call);
    }
  };
  return sent;
}

afterEach(() => {
  delete window.__QUOR_IPC__;
});

describe('invoke', () => {
  it('sends the name and the arguments as JSON text and resolves with the parsed answer', async () => {
    const sent = installChannel(async () => '[[1,"a",null]]');
    await expect(invoke(DB_QUERY, { sql: 'SELECT 1', params: [] })).resolves.toEqual([[1, 'a', null]]);
    expect(sent).toEqual([{ command: 'db_query', argsJson: '{"sql":"SELECT 1","params":[]}' }]);
  });

  it('sends an empty object when no arguments are given', async () => {
    const sent = installChannel(async () => 'null');
    await expect(invoke(DB_LAST_INSERT_ROWID)).resolves.toBeNull();
    expect(sent[0].argsJson).toBe('{}');
  });

  it.each([
    ['an Error from the web view', () => Promise.reject(new Error('no database open'))],
    ['a plain text', () => Promise.reject('no database open')]
  ])('rejects with the plain text when the host answers %s', async (_label, answer) => {
    installChannel(answer);
    const reason = await invoke(DB_RUN, { sql: 'x', params: [] }).catch((r: unknown) => r);
    expect(reason).toBe('no database open');
  });

  it('keeps the answer text for a custom parser', async () => {
    installChannel(async () => '9007199254740993');
    await expect(invoke(DB_LAST_INSERT_ROWID, {}, (text) => BigInt(text))).resolves.toBe(9007199254740993n);
  });

  it('rejects with a text when the channel is missing', async () => {
    await expect(invoke(DB_OPEN, { path: 'x' })).rejects.toBe('the host command channel is not available');
  });
});
