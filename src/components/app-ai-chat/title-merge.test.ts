import { describe, expect, it } from "vitest";
import { MergedText, mergeConcurrentText } from "./title-merge";

describe("mergeConcurrentText", () => {
  it.each([
    { name: "only I typed", base: "Trip", mine: "Trips", theirs: "Trip", merged: "Trips" },
    { name: "only they typed", base: "Trip", mine: "Trip", theirs: "Trip!", merged: "Trip!" },
    { name: "we typed the same", base: "Tri", mine: "Trip", theirs: "Trip", merged: "Trip" },
    { name: "apart: head and tail", base: "plan", mine: "A plan", theirs: "plans", merged: "A plans" },
    { name: "apart: tail and head", base: "plan", mine: "plans", theirs: "A plan", merged: "A plans" },
    { name: "one spot, mid-word", base: "Tr", mine: "Tra", theirs: "Trb", merged: "Trab" },
    { name: "one spot, the other order", base: "Tr", mine: "Trb", theirs: "Tra", merged: "Trab" },
    { name: "a deletion beside an insertion", base: "ab cd", mine: "ab", theirs: "ab cde", merged: "abe" },
    { name: "overlapping replacements keep both", base: "hello", mine: "help", theirs: "hero", merged: "hepr" },
    { name: "emoji are not split", base: "a👍b", mine: "a👍xb", theirs: "a👎b", merged: "a👎xb" },
    { name: "from an empty title", base: "", mine: "x", theirs: "y", merged: "xy" },
  ])("$name", ({ base, mine, theirs, merged }) => {
    expect(mergeConcurrentText(base, mine, theirs)).toBe(merged);
    // the other side merges the same two edits to the same text
    expect(mergeConcurrentText(base, theirs, mine)).toBe(merged);
  });
});

type Write = { value: string; stamp: number };

/**
 * Two devices typing into one title whose last writer wins. Each device sees its own writes at
 * once, as the sync framework applies them locally; `sync` exchanges what was written until
 * nobody writes back any more.
 */
function twoDevices(initial: string) {
  let clock = 0;
  const devices = [0, 1].map(() => ({ text: new MergedText(initial), register: { value: initial, stamp: 0 }, outbox: [] as Write[] }));
  const deliver = (device: (typeof devices)[number], w: Write) => {
    if (w.stamp <= device.register.stamp) return;
    device.register = w;
    const { write } = device.text.receive(w.value);
    if (write !== null) local(device, write);
  };
  const local = (device: (typeof devices)[number], value: string) => {
    const w = { value, stamp: ++clock };
    device.outbox.push(w);
    deliver(device, w);
  };
  return {
    type(index: 0 | 1, text: string) {
      const device = devices[index]!;
      local(device, device.text.type(text));
    },
    sync() {
      for (let round = 0; devices.some((d) => d.outbox.length > 0); round++) {
        if (round > 20) throw new Error("the devices never agree");
        const sent = devices.map((d) => d.outbox.splice(0));
        sent.forEach((writes, from) => writes.forEach((w) => deliver(devices[1 - from]!, w)));
      }
      const [a, b] = devices;
      expect(a!.register.value).toBe(b!.register.value);
      return { record: a!.register.value, shown: devices.map((d) => d.text.value) };
    },
  };
}

describe("a title typed on two devices at once", () => {
  it.each([
    { name: "both append one letter", initial: "Trip", typing: [[0, "Tripa"], [1, "Tripb"]] as const, expected: "Tripab" },
    { name: "one types a word, the other a letter", initial: "T", typing: [[0, "Tr"], [0, "Tri"], [0, "Trip"], [1, "TX"]] as const, expected: "TXrip" },
    { name: "edits at both ends", initial: "T", typing: [[0, "My T"], [1, "Ts"]] as const, expected: "My Ts" },
    { name: "both type mid-word", initial: "Sap", typing: [[0, "Sa"], [0, "Sai"], [1, "Sapl"]] as const, expected: "Sail" },
  ])("$name: no keystroke is lost and both show the same", ({ initial, typing, expected }) => {
    const run = twoDevices(initial);
    for (const [device, text] of typing) run.type(device, text);
    const { record, shown } = run.sync();
    expect(record).toBe(expected);
    expect(shown).toEqual([expected, expected]);
  });

  it("keeps typing that goes on after a merge", () => {
    const run = twoDevices("");
    run.type(0, "a");
    run.type(1, "b");
    expect(run.sync().record).toBe("ab");
    run.type(0, "abc");
    expect(run.sync()).toEqual({ record: "abc", shown: ["abc", "abc"] });
  });

  it("takes back its own writes without merging them again", () => {
    const text = new MergedText("T");
    text.type("Tr");
    text.type("Tri");
    // the first write comes back while the second is on its way
    expect(text.receive("Tr")).toEqual({ value: "Tri", write: null });
    expect(text.receive("Tri")).toEqual({ value: "Tri", write: null });
  });

  it("takes a value that grew from its own write as it is", () => {
    const text = new MergedText("Trip");
    text.type("Tripa");
    // the other device saw "Tripa" and typed on
    expect(text.receive("Tripax")).toEqual({ value: "Tripax", write: null });
  });
});
