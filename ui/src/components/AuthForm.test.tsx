import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LoginPage } from "../features/login/LoginPage.tsx";
import { RegisterPage } from "../features/register/RegisterPage.tsx";

const fill = (name: string, value: string) =>
  fireEvent.change(document.querySelector(`input[name="${name}"]`)!, { target: { value } });

describe("the sign-in and sign-up forms' submit cycle", () => {
  it.each([
    ["the service's own text", new Error("Hesap kilitli."), "Hesap kilitli."],
    [
      "the form's fallback for a bare failure",
      new Error(""),
      "Giriş yapılamadı. Lütfen bilgilerinizi kontrol edin.",
    ],
    [
      "the fallback for a thrown non-error",
      "x",
      "Giriş yapılamadı. Lütfen bilgilerinizi kontrol edin.",
    ],
  ])("a refused sign-in shows %s and leaves the button usable", async (_, thrown, shown) => {
    let refuse!: (e: unknown) => void;
    const login = vi.fn(() => new Promise((_, reject) => (refuse = reject)));
    const onLoginSuccess = vi.fn();
    render(
      <LoginPage onLoginSuccess={onLoginSuccess} onSwitchToRegister={() => {}} login={login} />,
    );
    fill("email", "a@b.c");
    fill("password", "yanlis");
    fireEvent.click(screen.getByRole("button", { name: "Giriş Yap" }));
    expect(screen.getByRole("button", { name: "Giriş Yapılıyor..." })).toHaveProperty(
      "disabled",
      true,
    );
    await act(async () => refuse(thrown));
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(screen.getByRole("button", { name: "Giriş Yap" })).toHaveProperty("disabled", false);
    expect(login).toHaveBeenCalledWith("a@b.c", "yanlis");
    expect(onLoginSuccess).not.toHaveBeenCalled();
  });

  it("a sign-up whose passwords differ sends nothing; a second try clears the refusal", async () => {
    const register = vi.fn(async () => {});
    const onRegisterSuccess = vi.fn();
    render(
      <RegisterPage
        onRegisterSuccess={onRegisterSuccess}
        onSwitchToLogin={() => {}}
        register={register}
      />,
    );
    fill("username", "ışıl");
    fill("email", "a@b.c");
    fill("password", "gizli1");
    fill("passwordConfirmation", "gizli2");
    fireEvent.submit(document.querySelector("form")!);
    expect(screen.getByRole("alert").textContent).toBe("Şifreler eşleşmiyor.");
    expect(register).not.toHaveBeenCalled();
    fill("passwordConfirmation", "gizli1");
    await act(async () => void fireEvent.submit(document.querySelector("form")!));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(register).toHaveBeenCalledWith("ışıl", "a@b.c", "gizli1");
    expect(onRegisterSuccess).toHaveBeenCalledOnce();
  });
});
