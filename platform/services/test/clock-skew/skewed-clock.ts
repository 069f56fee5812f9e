// This process's clock, off by QW_TEST_CLOCK_SKEW_MS: Date.now() and new Date() as a device whose clock is wrong.
const skew = Number(process.env.QW_TEST_CLOCK_SKEW_MS ?? 0);
const RealDate = Date;

class SkewedDate extends RealDate {
  constructor(...args: ConstructorParameters<DateConstructor> | []) {
    if (args.length === 0) super(RealDate.now() + skew);
    else super(...(args as ConstructorParameters<DateConstructor>));
  }
  static override now() {
    return RealDate.now() + skew;
  }
}

globalThis.Date = SkewedDate as DateConstructor;
