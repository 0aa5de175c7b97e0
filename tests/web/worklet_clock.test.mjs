// The page's music clock (web/velmora-clock.js, which the audio worklet plays by) against the
// player's own (src/sound/tick_timing.cpp): the table the C++ writes for 8 card rates x 3,000
// ticks of changing tempo, every tick's frames, pitch factor and sample choices the same.
// Run by ctest: node --test tests/web/worklet_clock.test.mjs, with VELMORA_TICK_TABLE the
// program that writes the table.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import test from 'node:test';

const source = readFileSync(new URL('../../web/velmora-clock.js', import.meta.url), 'utf8');
const clock = await import('data:text/javascript;base64,' + Buffer.from(source).toString('base64'));
const table = JSON.parse(execFileSync(process.env.VELMORA_TICK_TABLE, { maxBuffer: 64 << 20 }));

test('the table covers 8 rates x 3,000 ticks', () => {
  assert.equal(table.length, 8);
  for (const c of table) assert.equal(c.ticks.length, 3000);
});

for (const c of table) {
  test(`the clock at ${c.rate} Hz takes the player's samples`, () => {
    assert.equal(clock.MixRateFor(c.rate), c.mixRate);
    const timing = new clock.TickTiming();
    timing.SetCardRate(c.rate);
    c.ticks.forEach(([tempo, frames, pitch, count, sum, first, last], t) => {
      const where = `${c.rate} Hz, tick ${t} at ${tempo} BPM`;
      assert.equal(clock.MixerTickFrames(c.mixRate, tempo), frames, where + ': frames');
      assert.equal(clock.MixerPitchFactor(c.mixRate, tempo), pitch, where + ': pitch factor');
      timing.BeginTick(tempo, frames);
      const got = { count: 0, sum: 0, first: 0, last: 0 };
      while (timing.InTick()) {
        const choice = timing.TakeSample();
        if (got.count === 0) got.first = choice;
        got.last = choice;
        got.sum += choice;
        ++got.count;
      }
      assert.deepEqual(got, { count, sum, first, last }, where + ': samples');
    });
  });
}
