import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useForm } from "react-hook-form";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CopyTextButton } from "@/components/copy-text-button";
import { BorderlessCheckbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogContentNoClose, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent } from "@/components/ui/dropdown-menu";
import { Form, FormControl, FormField, FormItem, FormLabel, FormMessage } from "@/components/ui/form";
import { Input } from "@/components/ui/input";

afterEach(cleanup);

describe("Dialog", () => {
  it.each([
    ["DialogContent has a close cross", DialogContent, 1],
    ["DialogContentNoClose has none", DialogContentNoClose, 0],
  ] as const)("%s", (_name, Content, crosses) => {
    render(
      <Dialog open>
        <Content>
          <DialogTitle>Title</DialogTitle>
          <DialogDescription>Body</DialogDescription>
        </Content>
      </Dialog>,
    );
    expect(screen.getByText("Body")).toBeTruthy();
    expect(screen.queryAllByText("Close")).toHaveLength(crosses);
  });
});

describe("check boxes", () => {
  it("a menu check-box item without `checked` counts as unchecked", () => {
    render(
      <DropdownMenu open>
        <DropdownMenuContent>
          <DropdownMenuCheckboxItem>Show done</DropdownMenuCheckboxItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    expect(screen.getByRole("menuitemcheckbox").getAttribute("aria-checked")).toBe("false");
  });

  it("BorderlessCheckbox shows the unchecked icon only while unchecked", () => {
    render(<BorderlessCheckbox uncheckedIcon={<span>open</span>} checkedIcon={<span>done</span>} />);
    const box = screen.getByRole("checkbox");
    expect(screen.queryByText("done")).toBeNull();
    expect(screen.getByText("open").parentElement!.className).toContain("group-data-[state=checked]:hidden");
    fireEvent.click(box);
    expect(box.getAttribute("data-state")).toBe("checked");
    expect(screen.getByText("done")).toBeTruthy();
  });
});

describe("Form", () => {
  function NameForm() {
    const form = useForm<{ name: string }>({ defaultValues: { name: "" } });
    return (
      <Form {...form}>
        <form onSubmit={form.handleSubmit(() => {})}>
          <FormField
            control={form.control}
            name="name"
            rules={{ required: "Enter a name" }}
            render={({ field }) => (
              <FormItem>
                <FormLabel>Name</FormLabel>
                <FormControl>
                  <Input {...field} />
                </FormControl>
                <FormMessage>Shown by everyone</FormMessage>
              </FormItem>
            )}
          />
          <button type="submit">Save</button>
        </form>
      </Form>
    );
  }

  it("ties label, control and message together and marks the control invalid on error", async () => {
    render(<NameForm />);
    const input = screen.getByLabelText("Name");
    expect(input.id).toMatch(/-form-item$/);
    expect(input.getAttribute("aria-invalid")).toBe("false");
    expect(screen.getByText("Shown by everyone")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByText("Save")));
    const message = screen.getByText("Enter a name");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(message.id).toBe(input.id.replace(/-form-item$/, "-form-item-message"));
    expect(input.getAttribute("aria-describedby")).toContain(message.id);
    expect(screen.getByText("Name").className).toContain("text-destructive");
  });
});

describe("CopyTextButton", () => {
  it("copies on mouse-down and shows the check for 1500 ms", () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { container } = render(<CopyTextButton text="secret-id" description="Copy id" />);
    const icon = () => container.querySelector("svg")!.getAttribute("class");
    expect(screen.getByText("Copy id")).toBeTruthy();
    expect(icon()).toContain("lucide-copy");
    fireEvent.mouseDown(screen.getByRole("button"));
    expect(writeText).toHaveBeenCalledWith("secret-id");
    expect(icon()).toContain("lucide-check");
    act(() => vi.advanceTimersByTime(1499));
    expect(icon()).toContain("lucide-check");
    act(() => vi.advanceTimersByTime(1));
    expect(icon()).toContain("lucide-copy");
    vi.useRealTimers();
  });
});
