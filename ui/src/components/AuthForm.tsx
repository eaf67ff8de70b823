// The sign-in and sign-up forms' shared scaffold: the submit cycle with its failure box, the
// e-mail and password fields, and the line that leads to the other form.
import { Lock, Mail } from "lucide-react";
import { useState, type ChangeEvent, type FormEvent, type ReactNode } from "react";
import { AuthTextField } from "./AuthTextField.tsx";

// `refusal` is checked before anything is sent: a text there is shown instead.
export function useAuthSubmit(fallback: string) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  async function submit(event: FormEvent, send: () => Promise<void>, refusal?: string | null) {
    event.preventDefault();
    setError(null);
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    try {
      await send();
    } catch (e) {
      const text = e instanceof Error ? e.message : "";
      setError(text || fallback);
    } finally {
      setBusy(false);
    }
  }
  return { error, busy, submit };
}

export function AuthForm(props: {
  onSubmit: (event: FormEvent) => void;
  error: string | null;
  children: ReactNode;
  button: ReactNode;
}) {
  return (
    <form className="flex flex-col gap-5" onSubmit={props.onSubmit}>
      {props.children}
      {props.error !== null && (
        <div
          role="alert"
          className="rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm text-red-300"
        >
          {props.error}
        </div>
      )}
      {props.button}
    </form>
  );
}

export function EmailField(props: {
  value: string;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
}) {
  return (
    <AuthTextField
      label="E-POSTA ADRESİ"
      icon={<Mail className="h-4 w-4" />}
      type="email"
      name="email"
      autoComplete="email"
      placeholder="Örn: oyuncu@ornek.com"
      required
      value={props.value}
      onChange={props.onChange}
    />
  );
}

export function PasswordField(props: {
  label: string;
  name: string;
  autoComplete: "current-password" | "new-password";
  value: string;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
  error?: boolean;
}) {
  return (
    <AuthTextField
      label={props.label}
      icon={<Lock className="h-4 w-4" />}
      type="password"
      name={props.name}
      autoComplete={props.autoComplete}
      placeholder="••••••••"
      required
      error={props.error}
      value={props.value}
      onChange={props.onChange}
    />
  );
}

export function AuthSwitch({ question, children }: { question: string; children: ReactNode }) {
  return (
    <p className="mt-8 text-center text-sm text-kavrin-text-dark">
      {question} {children}
    </p>
  );
}
