// Test fixture: two accounts writing to texts of one group through the framework's in-memory sync.
import { Account, co, Group, type CoRichText } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { beforeEach } from "vitest";

export const RichText = co.richText();

export type TwoWriters = {
  alice: Account;
  bob: Account;
  group: Group;
  /** A text holding `initial`, as alice wrote it and as bob loaded it. */
  sharedText(initial: string): Promise<{ mine: CoRichText; theirs: CoRichText }>;
};

/** Fresh accounts and a group for each test of the calling file; bob writes in alice's group. */
export const twoWriters = (): TwoWriters => {
  const writers = {
    sharedText: async (initial: string) => {
      const mine = RichText.create(initial, writers.group);
      await writers.alice.$jazz.waitForAllCoValuesSync();
      const theirs = await RichText.load(mine.$jazz.id, { loadAs: writers.bob });
      if (!theirs.$isLoaded) throw new Error("bob cannot load the text");
      return { mine, theirs: theirs as CoRichText };
    },
  } as TwoWriters;
  beforeEach(async () => {
    await setupJazzTestSync();
    writers.alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
    writers.bob = await createJazzTestAccount();
    writers.group = Group.create({ owner: writers.alice });
    writers.group.addMember(writers.bob, "writer");
  });
  return writers;
};
