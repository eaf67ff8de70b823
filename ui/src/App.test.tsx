import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import App from "./App.tsx";

afterEach(cleanup);

describe("App", () => {
  it("shows the product logo from the public folder with its alternative text", () => {
    render(<App />);
    const logo = screen.getByAltText("Kavrin Logo");
    expect(logo.tagName).toBe("IMG");
    expect(logo.getAttribute("src")).toBe("/logo.jpg");
    expect(screen.getByRole("heading", { name: "Kavrin" })).toBeTruthy();
  });
});
