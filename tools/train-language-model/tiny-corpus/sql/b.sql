UPDATE accounts SET balance = balance - 10 WHERE id = 4;
DELETE FROM sessions WHERE expires_at < NOW();
SELECT name, price FROM products WHERE price > 100 AND stock IS NOT NULL;
CREATE INDEX idx_products_price ON products (price);
ALTER TABLE products ADD COLUMN note TEXT;
SELECT COUNT(*) FROM orders WHERE status = 'open';
