import { zodResolver } from "@hookform/resolvers/zod";
import { isClerkAPIResponseError, useClerk } from "@quendelworth/auth-client";
import { tryCatchAsync, useLocalStorage } from "@quendelworth/utils";
import { REGEXP_ONLY_DIGITS_AND_CHARS } from "input-otp";
import { useEffect, useId, useState } from "react";
import { useForm } from "react-hook-form";
import { z } from "zod";
import { create } from "zustand";
import { QuendelworthTextLogo } from "@/components/brand";
import { FullContentError, Loading } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Form, FormControl, FormDescription, FormField, FormItem, FormLabel, FormMessage } from "@/components/ui/form";
import { Input } from "@/components/ui/input";
import { InputOTP, InputOTPGroup, InputOTPSlot } from "@/components/ui/input-otp";
import { PRIVACY_URL, TOS_URL } from "@/env";
import { toast } from "@/hooks/use-toast";
import { openUrl } from "@/lib/opener";
import { logError, logger, reportErrorToUser } from "@/logging";

export type SignInKind = "sign_in" | "sign_up";
export type SignInProgress = { kind: SignInKind; email: string } | null;

/** Which form the page shows: the e-mail form while null, else the code form. */
export const useSignInState = create<{ state: SignInProgress; setState(state: SignInProgress): void }>()((set) => ({
  state: null,
  setState: (state) => set({ state }),
}));

const returningUserSchema = z.boolean();

/** True once this web view has completed a code entry. */
export function useReturningUser() {
  return useLocalStorage("returning-user", false, returningUserSchema);
}

/** Tells the user about a failed request: the service's own message, else the fallback text. */
export function reportSignInFailure(fallback: string) {
  return (error: unknown) => {
    if (isClerkAPIResponseError(error)) reportErrorToUser(error.message)(String(error));
    else reportErrorToUser(fallback)(error);
  };
}

// "Invalid email" is the check's default text in zod 3, which the form has always shown (zod 4's is
// "Invalid email address")
export const EmailFormSchema = z.object({ email: z.string().email("Invalid email") });
export const CodeFormSchema = z.object({ code: z.string().min(6, "Your one-time password must be 6 characters.") });
export const CODE_LENGTH = 6;

function EmailForm() {
  const clerk = useClerk();
  const [returningUser] = useReturningUser();
  const setState = useSignInState((s) => s.setState);
  const [pending, setPending] = useState(false);
  const form = useForm<z.infer<typeof EmailFormSchema>>({
    resolver: zodResolver(EmailFormSchema),
    defaultValues: { email: "" },
  });

  const onSubmit = async ({ email }: { email: string }) => {
    setPending(true);
    try {
      logger().info("Signing in with email");
      const signUp = await tryCatchAsync(async () => {
        await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
        await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
      });
      if (!signUp.error) {
        setState({ kind: "sign_up", email });
        return;
      }
      // Known addresses (and any other sign-up failure) sign in instead.
      const signIn = await tryCatchAsync(() => clerk.client!.signIn.create({ identifier: email, strategy: "email_code" }));
      if (signIn.error) {
        reportSignInFailure("Failed to signin")(signIn.error);
        return;
      }
      setState({ kind: "sign_in", email });
    } finally {
      setPending(false);
    }
  };

  return (
    <Form {...form}>
      <form onSubmit={form.handleSubmit(onSubmit)} className="flex flex-col gap-4" noValidate>
        <FormField
          control={form.control}
          name="email"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Email</FormLabel>
              <FormControl>
                <Input type="email" placeholder="Email" autoComplete="email" {...field} />
              </FormControl>
              <FormDescription>{returningUser ? "Sign in using email code" : "Sign up using email code"}</FormDescription>
              <FormMessage />
            </FormItem>
          )}
        />
        <Button type="submit" className="w-full" disabled={pending}>
          {pending ? <Loading /> : "Send email code"}
        </Button>
      </form>
    </Form>
  );
}

function TermsBox({ checked, onChange }: { checked: boolean; onChange(checked: boolean): void }) {
  const id = useId();
  const open = (url: string) => () => {
    openUrl(url).catch(logError("Failed to open link"));
  };
  return (
    <div className="flex items-center gap-2 text-sm">
      <Checkbox id={id} checked={checked} onCheckedChange={(value) => onChange(value === true)} />
      <label htmlFor={id}>
        I agree to the{" "}
        <Button type="button" variant="link" className="h-auto p-0" onClick={open(TOS_URL)}>
          Terms of Service
        </Button>{" "}
        and{" "}
        <Button type="button" variant="link" className="h-auto p-0" onClick={open(PRIVACY_URL)}>
          Privacy Policy
        </Button>
      </label>
    </div>
  );
}

function CodeForm() {
  const clerk = useClerk();
  const state = useSignInState((s) => s.state);
  const setState = useSignInState((s) => s.setState);
  const [returningUser, setReturningUser] = useReturningUser();
  const [agreed, setAgreed] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [resending, setResending] = useState(false);
  const form = useForm<z.infer<typeof CodeFormSchema>>({
    resolver: zodResolver(CodeFormSchema),
    defaultValues: { code: "" },
  });

  if (!state) return <FullContentError title="Invalid state" />;
  const { kind, email } = state;
  const busy = submitting || resending;

  const resend = async () => {
    setResending(true);
    const sent = await tryCatchAsync(async () => {
      if (kind === "sign_in") await clerk.client!.signIn.create({ identifier: email, strategy: "email_code" });
      else if (kind === "sign_up") await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
      else throw new Error("Invalid sign in kind");
    });
    setResending(false);
    if (sent.error) reportSignInFailure("Failed to resend code")(sent.error);
    else toast({ title: "Code resent" });
  };

  const onSubmit = async ({ code }: { code: string }) => {
    setSubmitting(true);
    const verified = await tryCatchAsync(async () => {
      let attempt;
      if (kind === "sign_in") attempt = await clerk.client!.signIn.attemptFirstFactor({ strategy: "email_code", code });
      else if (kind === "sign_up") attempt = await clerk.client!.signUp.attemptEmailAddressVerification({ code });
      else throw new Error("Invalid sign in kind");
      await clerk.setActive({ session: attempt.createdSessionId });
    });
    setSubmitting(false);
    if (verified.error) {
      reportSignInFailure("Failed to signin")(verified.error);
      return;
    }
    if (!returningUser) setReturningUser(true);
  };

  return (
    <Form {...form}>
      <form onSubmit={form.handleSubmit(onSubmit)} className="flex flex-col gap-4" noValidate>
        <div className="space-y-1">
          <h2 className="text-lg font-semibold">Please check your email</h2>
          <p className="text-sm text-muted-foreground">
            We've sent a code to <span className="font-medium text-foreground">{email}</span>
          </p>
          <Button type="button" variant="ghost" size="xs" disabled={busy} onClick={resend}>
            Resend code
          </Button>
        </div>
        <FormField
          control={form.control}
          name="code"
          render={({ field }) => (
            <FormItem>
              <FormLabel>One-Time Password</FormLabel>
              <FormControl>
                <InputOTP
                  maxLength={CODE_LENGTH}
                  pattern={REGEXP_ONLY_DIGITS_AND_CHARS}
                  containerClassName="justify-center"
                  autoFocus
                  {...field}
                >
                  <InputOTPGroup>
                    {Array.from({ length: CODE_LENGTH }, (_, index) => (
                      <InputOTPSlot key={index} index={index} />
                    ))}
                  </InputOTPGroup>
                </InputOTP>
              </FormControl>
              <FormDescription>Please enter the one-time password sent to your email.</FormDescription>
              <FormMessage />
            </FormItem>
          )}
        />
        {kind === "sign_up" && <TermsBox checked={agreed} onChange={setAgreed} />}
        <Button type="submit" className="w-full" disabled={busy || (kind === "sign_up" && !agreed)}>
          {submitting ? <Loading /> : "Submit"}
        </Button>
        <Button type="button" variant="outline" className="w-full" disabled={busy} onClick={() => setState(null)}>
          Cancel
        </Button>
      </form>
    </Form>
  );
}

/** The sign-in section: the logo and the e-mail form, or the code form once a code was sent. */
export function SignIn() {
  const state = useSignInState((s) => s.state);
  const setState = useSignInState((s) => s.setState);
  // Leaving the page forgets where the sign-in stood.
  useEffect(() => () => setState(null), [setState]);
  return (
    <section className="flex h-full w-full flex-col items-center justify-center bg-gray-100 p-8 dark:bg-gray-900">
      <div className="flex h-[25rem] min-w-[20rem] flex-col gap-6">
        <h1 className="sr-only">Notes - quendelworth</h1>
        <QuendelworthTextLogo className="self-center" />
        {state === null ? <EmailForm /> : <CodeForm key={`${state.kind}:${state.email}`} />}
      </div>
    </section>
  );
}
